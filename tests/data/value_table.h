// The shared table of value texts (value_texts.json beside this file), for the test programs of
// every front end that reads or shows values.
#pragma once

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tressa::testdata {

struct ValueTextCase {
    std::string name;       // for test names: position and parameter
    std::string parameter;  // the label users type
    std::string text;
    bool accepted = false;
    int64_t raw = 0;        // accepted: the host form; the colour as 0xRRGGBB
    std::string shown;      // accepted: what the control shows
    std::string written;    // accepted, where given: the shortest text front ends write for it
    std::string refusal;    // refused: the cause
};

inline void PrintTo(const ValueTextCase& c, std::ostream* os) { *os << c.parameter << " \"" << c.text << "\""; }

inline std::vector<ValueTextCase> LoadValueTexts(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    const nlohmann::json document = nlohmann::json::parse(file);
    std::vector<ValueTextCase> cases;
    for (const nlohmann::json& row : document.at("cases")) {
        ValueTextCase c;
        c.parameter = row.at("parameter").get<std::string>();
        c.text = row.at("text").get<std::string>();
        c.accepted = row.at("accepted").get<bool>();
        if (c.accepted) {
            c.raw = row.at("raw").get<int64_t>();
            c.shown = row.at("shown").get<std::string>();
            c.written = row.value("written", std::string());
        } else {
            c.refusal = row.at("refusal").get<std::string>();
        }
        c.name = std::to_string(cases.size());
        for (char ch : c.parameter)
            if (std::isalnum(static_cast<unsigned char>(ch))) c.name += ch;
        cases.push_back(std::move(c));
    }
    return cases;
}

}  // namespace tressa::testdata
