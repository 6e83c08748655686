// The looks as the editors get them (Kdenlive's effect per look, Shotcut's looks.js), read the way
// those editors hand their values to the frei0r module: every parameter must arrive at the value
// `tressa render --look NAME` renders with.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "looks.h"
#include "param_catalog.h"
#include "editor_files.h"
#include "param_mapping.h"
#include "value_assignment.h"

namespace tressa::frei0r {
namespace {

std::string Read(const std::string& relative) { return ReadEditorFile(relative); }

std::string FileName(std::string_view look) {
    std::string name(look);
    for (char& c : name) c = c == '-' ? '_' : c;
    return name;
}

// The look's values, and what the module makes of the editor's text for each frei0r parameter
// (MLT reads a number with strtod; a colour is "#rrggbb" or Kdenlive's "0xrrggbbaa").
void ExpectArrives(const Look& look, const std::map<std::string, std::string>& stored) {
    const ParamCatalog catalog;
    const ParamValues want = ResolveValues(catalog, LookAssignments(look.name), {});
    for (const FreiParam& param : kFreiParams) {
        const auto text = stored.find(std::string(param.name));
        ASSERT_NE(text, stored.end()) << param.name;
        ParamValues got = catalog.Defaults();
        if (param.type == FreiType::Color) {
            const std::string hex = text->second.substr(text->second[0] == '#' ? 1 : 2, 6);
            const unsigned long rgb = std::strtoul(hex.c_str(), nullptr, 16);
            EXPECT_EQ(rgb, (static_cast<unsigned long>(want.color.red) << 16) | (want.color.green << 8) | want.color.blue)
                << text->second;
            continue;
        }
        const double v = std::strtod(text->second.c_str(), nullptr);
        SetFromFrei(param, &v, got);
        EXPECT_EQ(got.raw[param.row->id], want.raw[param.row->id]) << param.name << " = " << text->second;
    }
}

class LookPresets : public testing::TestWithParam<std::string_view> {
protected:
    const Look& look() const { return *FindLook(GetParam()); }
};

TEST_P(LookPresets, KdenliveEffectDefaultsAreTheLook) {
    const std::string xml = Read("kdenlive/effect-templates/tressa_" + FileName(look().name) + ".xml");
    EXPECT_NE(xml.find("<name>Tressa: " + std::string(look().title) + "</name>"), std::string::npos);
    EXPECT_NE(xml.find("tag=\"frei0r.tressa\" id=\"tressa_look_" + FileName(look().name) + "\""), std::string::npos);
    std::map<std::string, std::string> stored;
    const std::regex parameter(R"re(<parameter [^>]*name="([^"]*)" default="([^"]*)")re");
    for (auto p = std::sregex_iterator(xml.begin(), xml.end(), parameter); p != std::sregex_iterator(); ++p) {
        stored[(*p)[1]] = (*p)[2];
    }
    ExpectArrives(look(), stored);
}

TEST_P(LookPresets, ShotcutPresetIsTheLook) {
    const std::string js = Read("shotcut/filters/tressa/looks.js");
    const size_t begin = js.find("var looks = ") + 12, end = js.find("\n];", begin) + 2;
    const nlohmann::json looks = nlohmann::json::parse(js.substr(begin, end - begin));
    std::map<std::string, std::string> stored;
    for (const nlohmann::json& entry : looks) {
        if (entry["title"] != look().title) continue;
        for (const nlohmann::json& value : entry["values"]) stored[value[0]] = value[1];
    }
    ExpectArrives(look(), stored);
}

std::vector<std::string_view> LookNames() {
    std::vector<std::string_view> names;
    for (const Look& look : Looks()) names.push_back(look.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Looks, LookPresets, testing::ValuesIn(LookNames()), [](const auto& info) {
    return FileName(info.param);
});

}  // namespace
}  // namespace tressa::frei0r
