/*
 * Checks how the list of places for the effect module is built and how one is picked from it. Each
 * test starts from a temporary install tree and a filled set of places, changes a field or two,
 * and passes them to ModuleCandidates. That list goes on to FirstModule, which looks at the disk,
 * or to ModuleNotFound, which words the failure.
 */
#include "module_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tressa {
namespace {
namespace fs = std::filesystem;

// A made-up install: bin/tool, lib/tressa/Tressa.so, and a build tree's tool and module.
class ModuleSearch : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's tree.
        root_ = fs::path(testing::TempDir()) / ("module_search_" + std::to_string(::getpid()));
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "lib/tressa");
        fs::create_directories(root_ / "build");
        // lib/tressa/Tressa.so is left out on purpose: a test that needs it creates it, so the
        // order can be seen changing.
        for (const char* f : {"bin/tool", "build/tool", "build/Tressa.so"}) std::ofstream(root_ / f) << "x";
        places_.self = (root_ / "bin/tool").string();
        places_.fromSelf = "../lib/tressa/Tressa.so";
        places_.buildTreeSelf = (root_ / "build/tool").string();
        places_.buildTreeModule = (root_ / "build/Tressa.so").string();
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    ModulePlaces places_;
};

TEST_F(ModuleSearch, BesideThenInstalledThenTheBuildsOwnForTheBuildsBinary) {
    places_.installed = "/usr/lib/tressa/Tressa.so";
    EXPECT_EQ(ModuleCandidates(places_),
              (std::vector<std::string>{(root_ / "lib/tressa/Tressa.so").string(), "/usr/lib/tressa/Tressa.so"}));
    // From build/tool the relative path ../lib/tressa/Tressa.so still lands in the same lib
    // folder, so only the build's module is new.
    places_.self = places_.buildTreeSelf;
    EXPECT_EQ(ModuleCandidates(places_),
              (std::vector<std::string>{(root_ / "lib/tressa/Tressa.so").string(), "/usr/lib/tressa/Tressa.so",
                                        places_.buildTreeModule}));
}

TEST_F(ModuleSearch, TheFirstThatIsAFileIsTaken) {
    places_.self = places_.buildTreeSelf;
    const std::vector<std::string> candidates = ModuleCandidates(places_);
    EXPECT_EQ(FirstModule(candidates), places_.buildTreeModule) << "nothing installed beside it";
    // The list is not rebuilt: the same candidates give another answer because files are checked
    // on each FirstModule call.
    std::ofstream(root_ / "lib/tressa/Tressa.so") << "x";
    EXPECT_EQ(FirstModule(candidates), (root_ / "lib/tressa/Tressa.so").string());
    fs::create_directories(root_ / "folder");
    EXPECT_EQ(FirstModule({(root_ / "folder").string()}), "") << "a folder is no module";
}

TEST_F(ModuleSearch, UnknownSelfLooksOnlyWhereTheInstallSays) {
    // Without a self path the relative place cannot be resolved, and the build's module is not
    // offered either.
    places_.self.clear();
    EXPECT_TRUE(ModuleCandidates(places_).empty());
    EXPECT_EQ(ModuleNotFound({}, "give its path with --plugin PATH"),
              "cannot find the effect module (looked for ?); give its path with --plugin PATH");
    places_.installed = "/usr/lib/tressa/Tressa.so";
    EXPECT_EQ(ModuleNotFound(ModuleCandidates(places_), ""),
              "cannot find the effect module (looked for /usr/lib/tressa/Tressa.so)");
}

}  // namespace
}  // namespace tressa
