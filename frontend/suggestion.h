// "Did you mean": the known name nearest a mistyped one, for the one-line messages of the tool, the
// page and the editors (options, parameter labels, colour names).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tressa::frontend {

// `text` in ASCII lower case with its spaces taken out: how names are compared.
std::string Folded(std::string_view text);

// The name in `known` fewest edits away from `typed` (a letter added, dropped, changed, or two
// neighbours swapped; ASCII case and spaces do not count), if it is close enough to be what was
// meant: at most one edit in three letters. Empty when none is.
std::string Nearest(std::string_view typed, const std::vector<std::string_view>& known);

// " (did you mean NAME?)" for Nearest's answer, or nothing; `quote` puts the name in double quotes.
std::string DidYouMean(std::string_view typed, const std::vector<std::string_view>& known, bool quote = true);

}  // namespace tressa::frontend
