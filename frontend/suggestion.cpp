/*
 * Picks the known name closest to a mistyped one and words it as a hint. DidYouMean relies on
 * Nearest, which folds both sides, measures each candidate with Edits and keeps the closest one
 * that passes a cutoff tied to length. An empty string means no suggestion.
 */
#include "suggestion.h"

#include <algorithm>
#include <cctype>

namespace tressa::frontend {
std::string Folded(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// Edits between a and b, counting a swap of neighbours as one (optimal string alignment).
size_t Edits(const std::string& a, const std::string& b) {
    // d[i][j] holds the edits between the first i characters of a and the first j of b, so the
    // last cell is the answer.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string Nearest(std::string_view typed, const std::vector<std::string_view>& known) {
    const std::string folded = Folded(typed);
    // The cap also bounds the table Edits builds for each candidate.
    if (folded.empty() || folded.size() > 64) return {};  // nothing typed, or not a name
    std::string best;
    size_t bestEdits = 0;
    for (const std::string_view name : known) {
        const std::string candidate = Folded(name);
        const size_t edits = Edits(folded, candidate);
        // "lenght" against "length" is one swap: 3 is not above 6, so it passes. One edit between
        // two-letter names fails, as 3 exceeds 2.
        if (edits * 3 > std::max(folded.size(), candidate.size())) continue;
        // Strictly fewer edits are needed to replace best, so a tie keeps the earlier entry.
        if (best.empty() || edits < bestEdits) {
            best = std::string(name);
            bestEdits = edits;
        }
    }
    return best;
}

std::string DidYouMean(std::string_view typed, const std::vector<std::string_view>& known, bool quote) {
    const std::string name = Nearest(typed, known);
    if (name.empty()) return {};
    return quote ? " (did you mean \"" + name + "\"?)" : " (did you mean " + name + "?)";
}

}  // namespace tressa::frontend
