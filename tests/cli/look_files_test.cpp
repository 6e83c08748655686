// Every look file in looks/: a name, a title and one line, and settings the tool takes as they
// are (every label a parameter of the table, every value in its range, constants only, since the
// editors' presets hold one value each); the library the front ends read holds the same looks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "looks.h"
#include "param_catalog.h"
#include "preset.h"
#include "value_assignment.h"

namespace tressa::clitest {
namespace {

std::vector<std::string> LookFileNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(TRESSA_LOOKS_SOURCE)) {
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class LookFile : public testing::TestWithParam<std::string> {};

TEST_P(LookFile, IsALookTheToolTakesAsItIs) {
    const std::string& name = GetParam();
    std::ifstream in(std::string(TRESSA_LOOKS_SOURCE) + "/" + name + ".json");
    const nlohmann::json file = nlohmann::json::parse(in);
    EXPECT_EQ(file.at("name"), name);
    for (const char* key : {"title", "description"}) {
        const std::string text = file.at(key).get<std::string>();
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_EQ(text.find('\n'), std::string::npos) << key;
    }
    const ParamCatalog catalog;
    const std::vector<Assignment> settings = ParsePreset(file.at("settings").dump(), name);
    EXPECT_FALSE(settings.empty());
    for (const Assignment& a : settings) {
        EXPECT_FALSE(a.Animated()) << a.label;
        ParamValues values = catalog.Defaults();
        EXPECT_NO_THROW(Apply(catalog, a, values)) << a.label << " = " << a.value;
    }
    const Look* look = FindLook(name);
    ASSERT_NE(look, nullptr) << "the library holds every file";
    EXPECT_EQ(look->title, file.at("title").get<std::string>());
    EXPECT_EQ(look->description, file.at("description").get<std::string>());
    const ParamValues library = ResolveValues(catalog, LookAssignments(name), {});
    const ParamValues fromFile = ResolveValues(catalog, settings, {});
    EXPECT_EQ(library.raw, fromFile.raw);
    EXPECT_EQ(std::tie(library.color.red, library.color.green, library.color.blue),
              std::tie(fromFile.color.red, fromFile.color.green, fromFile.color.blue));
}

INSTANTIATE_TEST_SUITE_P(Looks, LookFile, testing::ValuesIn(LookFileNames()), [](const auto& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(LookLibrary, HoldsExactlyTheLookFiles) {
    std::vector<std::string> names;
    for (const Look& look : Looks()) names.emplace_back(look.name);
    EXPECT_EQ(names, LookFileNames());
}

}  // namespace
}  // namespace tressa::clitest
