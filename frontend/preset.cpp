#include "preset.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "frame_sequence.h"
#include "text_file.h"
#include "tool_error.h"
#include "value_text.h"

namespace tressa {
namespace {

using frontend::Excerpt;
using frontend::Quoted;
using frontend::Trim;

// Deeper than any preset needs (the object, keys, a key, a colour), shallow enough that nothing
// that walks a value recursively can run out of stack.
constexpr int kMaxDepth = 8;

// A value inside a message: its start only.
std::string Shown(const nlohmann::json& v) {
    return v.is_string() ? Quoted(v.get_ref<const std::string&>()) : Excerpt(v.dump());
}

// Labels meet as the catalog finds them: without surrounding blanks and case.
std::string LabelKey(std::string_view label) {
    std::string key(Trim(label));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string FromJson(const nlohmann::json& v, const std::string& origin, const std::string& label) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "on" : "off";
    if (v.is_number()) return v.dump();  // shortest text that reads back as the same number
    if (v.is_array() && v.size() == 3 && std::all_of(v.begin(), v.end(), [](const auto& c) {
            return c.is_number_integer();
        })) {
        return v[0].dump() + "," + v[1].dump() + "," + v[2].dump();
    }
    throw BadInput(origin + ": " + Excerpt(label) + ": expected a string, a number, true/false, [R, G, B] or " +
                   "{\"keys\": [[FRAME, VALUE], ...]}, not " + Shown(v));
}

// {"keys": [[FRAME, VALUE], ...]}, sorted by frame.
std::vector<Key> KeysFromJson(const nlohmann::json& v, const std::string& origin, const std::string& label) {
    const std::string form = ": keyframes are written {\"keys\": [[FRAME, VALUE], ...]}";
    if (v.size() != 1 || !v.contains("keys") || !v["keys"].is_array() || v["keys"].empty()) {
        throw BadInput(origin + ": " + Excerpt(label) + form + " with at least one key, not " + Shown(v));
    }
    std::vector<Key> keys;
    for (const nlohmann::json& k : v["keys"]) {
        if (!k.is_array() || k.size() != 2 || !k[0].is_number_integer()) {
            throw BadInput(origin + ": " + Excerpt(label) + form + ", each key a whole frame number and a value, not " +
                           Shown(k));
        }
        // An unsigned number above the signed range would wrap when read as int64_t.
        const bool fits = !k[0].is_number_unsigned() || k[0].get<uint64_t>() <= static_cast<uint64_t>(kMaxFrame);
        const int64_t frame = fits ? k[0].get<int64_t>() : kMaxFrame + 1;
        if (frame < -kMaxFrame || frame > kMaxFrame) {
            throw BadInput(origin + ": " + Excerpt(label) + ": key at frame " + k[0].dump() +
                           ": key frames run from -" + std::to_string(kMaxFrame) + " to " + std::to_string(kMaxFrame));
        }
        if (k[1].is_object())
            throw BadInput(origin + ": " + Excerpt(label) + form + "; a key's value is not an object");
        keys.push_back({frame, FromJson(k[1], origin, label + " at frame " + std::to_string(frame))});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.frame < b.frame; });
    for (size_t i = 1; i < keys.size(); ++i) {
        if (keys[i].frame == keys[i - 1].frame) {
            throw BadInput(origin + ": " + Excerpt(label) + ": two keys at frame " + std::to_string(keys[i].frame));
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
    const std::string where = frontend::Printable(origin);
    // Checked while parsing: nesting before it is built, repeated labels before the last one wins.
    std::unordered_set<std::string> labels;
    const nlohmann::json::parser_callback_t check = [&](int depth, nlohmann::json::parse_event_t event,
                                                        nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxDepth) {
            throw BadInput(where + ": values nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        if (event == Event::key && depth == 1 && !labels.insert(LabelKey(parsed.get_ref<const std::string&>())).second) {
            throw BadInput(where + ": " + Quoted(parsed.get_ref<const std::string&>()) + " is given twice");
        }
        return true;
    };
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json, check);
    } catch (const nlohmann::json::exception& e) {
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at line 2, column 3: ..." -> from "parse error".
        const size_t at = what.find("] ");
        // The parser's message quotes the last token read, which may be huge.
        throw BadInput(where + ": not valid JSON: " + Excerpt(at != std::string::npos ? what.substr(at + 2) : what, 160));
    }
    if (!document.is_object()) throw BadInput(where + ": expected a JSON object of \"Label\": value");
    std::vector<Assignment> out;
    out.reserve(document.size());
    for (const auto& [label, value] : document.items()) {
        if (value.is_object()) out.push_back({label, "", where, KeysFromJson(value, where, label), ""});
        else out.push_back({label, FromJson(value, where, label), where});
    }
    return out;
}

std::vector<Assignment> LoadPreset(const std::string& path) {
    return ParsePreset(ReadTextFile(path, "preset", kMaxPresetBytes), path);
}

}  // namespace tressa
