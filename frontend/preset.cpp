#include "preset.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "frame_sequence.h"
#include "tool_error.h"
#include "value_text.h"

namespace tressa {
namespace {

using frontend::Printable;
using frontend::Quoted;
using frontend::Trim;

std::string FromJson(const nlohmann::json& v, const std::string& origin, const std::string& label) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "on" : "off";
    if (v.is_number()) return v.dump();  // shortest text that reads back as the same number
    if (v.is_array() && v.size() == 3 && std::all_of(v.begin(), v.end(), [](const auto& c) {
            return c.is_number_integer();
        })) {
        return v[0].dump() + "," + v[1].dump() + "," + v[2].dump();
    }
    throw BadInput(origin + ": " + Printable(label) + ": expected a string, a number, true/false, [R, G, B] or " +
                   "{\"keys\": [[FRAME, VALUE], ...]}, not " + v.dump());
}

// {"keys": [[FRAME, VALUE], ...]}, sorted by frame.
std::vector<Key> KeysFromJson(const nlohmann::json& v, const std::string& origin, const std::string& label) {
    const std::string form = ": keyframes are written {\"keys\": [[FRAME, VALUE], ...]}";
    if (v.size() != 1 || !v.contains("keys") || !v["keys"].is_array() || v["keys"].empty()) {
        throw BadInput(origin + ": " + Printable(label) + form + " with at least one key, not " + v.dump());
    }
    std::vector<Key> keys;
    for (const nlohmann::json& k : v["keys"]) {
        if (!k.is_array() || k.size() != 2 || !k[0].is_number_integer()) {
            throw BadInput(origin + ": " + Printable(label) + form + ", each key a whole frame number and a value, not " +
                           k.dump());
        }
        const int64_t frame = k[0].get<int64_t>();
        if (frame < -kMaxFrame || frame > kMaxFrame) {
            throw BadInput(origin + ": " + Printable(label) + ": key at frame " + k[0].dump() +
                           ": key frames run from -" + std::to_string(kMaxFrame) + " to " + std::to_string(kMaxFrame));
        }
        if (k[1].is_object())
            throw BadInput(origin + ": " + Printable(label) + form + "; a key's value is not an object");
        keys.push_back({frame, FromJson(k[1], origin, label + " at frame " + std::to_string(frame))});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.frame < b.frame; });
    for (size_t i = 1; i < keys.size(); ++i) {
        if (keys[i].frame == keys[i - 1].frame) {
            throw BadInput(origin + ": " + Printable(label) + ": two keys at frame " + std::to_string(keys[i].frame));
        }
    }
    return keys;
}

}  // namespace

Assignment ParseSetOption(std::string_view text) {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw BadInput("--set " + Quoted(text) + ": expected LABEL=VALUE, e.g. --set \"Length=40\"");
    }
    return {std::string(Trim(text.substr(0, equals))), std::string(Trim(text.substr(equals + 1))), "--set"};
}

std::vector<Assignment> ParsePreset(std::string_view json, const std::string& origin) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at line 2, column 3: ..." -> from "parse error".
        const size_t at = what.find("] ");
        throw BadInput(origin + ": not valid JSON: " + (at != std::string::npos ? what.substr(at + 2) : what));
    }
    if (!document.is_object()) throw BadInput(origin + ": expected a JSON object of \"Label\": value");
    std::vector<Assignment> out;
    for (const auto& [label, value] : document.items()) {
        for (const Assignment& earlier : out) {
            if (frontend::SameText(earlier.label, label))
                throw BadInput(origin + ": " + Printable(label) + " is given twice");
        }
        if (value.is_object()) out.push_back({label, "", origin, KeysFromJson(value, origin, label), ""});
        else out.push_back({label, FromJson(value, origin, label), origin});
    }
    return out;
}

std::vector<Assignment> LoadPreset(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw BadInput(path + ": cannot open the preset: " + std::strerror(errno));
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) throw BadInput(path + ": cannot read the preset");
    return ParsePreset(text.str(), path);
}

}  // namespace tressa
