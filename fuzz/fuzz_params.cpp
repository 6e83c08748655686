// Parameter values as the user writes them: a preset file (JSON) or --set texts, against the
// parameter table. Every text must end in values within the table's ranges or
// in one clean one-line error (ToolError, exit 2); nothing else may be thrown. A value that is
// accepted must read back the same from the text the tool prints for it.
//
// Input: byte 0 chooses the form: bit 0 clear, the rest is a preset file; set, the rest is --set
// texts, one a line. Its other bits are the frame at which keyframed values are taken, -64 to 63.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "value_assignment.h"
#include "tool_error.h"

namespace tressa::fuzz {
namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_params: %s\n", what.c_str());
    std::abort();
}

void CheckMessage(const ToolError& e) {
    const std::string message = e.what();
    if (message.empty() || message.find('\n') != std::string::npos || message.find('\r') != std::string::npos)
        Fail("error message is not one line: \"" + message.substr(0, 200) + "\"");
    // A message quotes an excerpt of a value, never the value: bounded whatever the input.
    if (message.size() > 1000) Fail("error message of " + std::to_string(message.size()) + " bytes");
    if (e.Code() != kExitBadInput) Fail("bad input reported with exit " + std::to_string(e.Code()));
}

// The parameter's value, as the tool prints it, read back into fresh values gives the same.
void CheckRoundTrip(const ParamCatalog& catalog, const ParamRow& p, const ParamValues& values) {
    const std::string text = FormatValue(p, values);
    ParamValues again = catalog.Defaults();
    const std::string label(UserLabel(p));
    const Assignment printed(label, text, "round trip");
    try {
        Apply(catalog, printed, again);
    } catch (const ToolError& e) {
        Fail("printed value \"" + text + "\" of " + label + " is refused: " + e.what());
    }
    const bool same = p.kind == ParamKind::Color
                          ? again.color.red == values.color.red && again.color.green == values.color.green &&
                                again.color.blue == values.color.blue
                          : again.raw[p.id] == values.raw[p.id];
    if (!same) Fail("value of " + label + " printed as \"" + text + "\" reads back differently");
}

void CheckValues(const ParamCatalog& catalog, const ParamValues& values) {
    for (const ParamRow& p : catalog.Params()) {
        const std::string label(UserLabel(p));
        if (p.kind == ParamKind::FixedSlider) {
            const int32_t raw = values.raw[p.id];
            if (raw < p.validMin || raw > p.validMax)
                Fail(label + " accepted at raw " + std::to_string(raw) + ", outside its valid range");
        }
        if (p.kind == ParamKind::Popup) {
            const int32_t raw = values.raw[p.id];
            if (raw < 1 || raw > p.choiceCount)
                Fail(label + " accepted as choice " + std::to_string(raw));
        }
    }
}

}  // namespace
}  // namespace tressa::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tressa;
    using namespace tressa::fuzz;
    if (size == 0) return 0;
    const ParamCatalog catalog;
    const int64_t frame = (data[0] >> 1) - 64;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A preset grown from a few bytes: HEAD \x01 UNIT \x01 TAIL with UNIT repeated, for nesting
    // thousands deep, a label repeated, or one huge value.
    std::string grown;
    if ((data[0] & 3) == 2 && text.size() >= 2) {
        const size_t repeats = ((static_cast<size_t>(static_cast<uint8_t>(text[0])) << 8) | static_cast<uint8_t>(text[1])) * 4;
        const std::string_view rest = text.substr(2);
        const size_t a = rest.find('\x01'), b = a == std::string_view::npos ? a : rest.find('\x01', a + 1);
        if (b != std::string_view::npos && b > a + 1) {
            const std::string_view unit = rest.substr(a + 1, b - a - 1);
            if (unit.size() * repeats <= (size_t{4} << 20)) {
                grown.assign(rest.substr(0, a));
                for (size_t i = 0; i < repeats; ++i) grown.append(unit);
                grown.append(rest.substr(b + 1));
                text = grown;
            }
        }
    }
    std::vector<Assignment> assignments;
    const auto start = std::chrono::steady_clock::now();
    // Time in proportion to the bytes: a second and a microsecond a byte, with room for the sanitizers.
    const auto checkTime = [&] {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 1.0 + 1e-6 * 20 * static_cast<double>(text.size()))
            Fail("a preset of " + std::to_string(text.size()) + " bytes took " + std::to_string(seconds) + " s");
    };
    try {
        if ((data[0] & 1) == 0) {
            assignments = ParsePreset(text, "fuzz.json");
            checkTime();
        } else {
            size_t start = 0;
            while (start <= text.size()) {
                const size_t end = std::min(text.find('\n', start), text.size());
                assignments.push_back(ParseSetOption(text.substr(start, end - start)));
                start = end + 1;
            }
        }
    } catch (const ToolError& e) {
        CheckMessage(e);
        if ((data[0] & 1) == 0) checkTime();
        return 0;
    }
    ParamValues values = catalog.Defaults();
    for (const Assignment& a : assignments) {
        try {
            Apply(catalog, a, values, frame);
        } catch (const ToolError& e) {
            CheckMessage(e);
            continue;
        }
        CheckRoundTrip(catalog, *catalog.Find(a.label), values);
    }
    CheckValues(catalog, values);
    return 0;
}
