// Names a parameterised case by its own name (or what, or label) field, so ctest lists the same readable
// names on every build instead of an index or the record's bytes. Header only: the tests that
// link nothing of the front ends include it too.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <tuple>

namespace tressa::test {

// Kept as it is where gtest takes it ("Input8At16", "one_level"); otherwise its words run together
// ("half alpha, quarter colour" is HalfAlphaQuarterColour, "Light Height" is LightHeight).
inline std::string TestName(std::string_view text) {
    bool taken = !text.empty();
    for (char c : text) taken = taken && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (taken) return std::string(text);
    std::string name;
    bool wordStart = true;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(u)) : c;
        wordStart = false;
    }
    return name;
}

template <typename Case>
std::string CaseName(const Case& c) {
    if constexpr (requires { c.name; }) {
        return TestName(c.name);
    } else if constexpr (requires { c.what; }) {
        return TestName(c.what);
    } else {
        return TestName(c.label);
    }
}

// A Combine()'s parts, each named by its own field, joined by '_'.
template <typename... Parts>
std::string CaseName(const std::tuple<Parts...>& parts) {
    return std::apply(
        [](const auto&... part) {
            std::string name;
            const auto add = [&name](const std::string& next) {
                if (!name.empty()) name += '_';
                name += next;
            };
            (add(CaseName(part)), ...);
            return name;
        },
        parts);
}

// The name generator, INSTANTIATE_TEST_SUITE_P's fourth argument.
struct NameOf {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return CaseName(info.param);
    }
};

}  // namespace tressa::test
