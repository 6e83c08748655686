// GEGL is started once for the test program, with the built operation on its path. The stock
// operations come from a private folder of links that leaves out any installed copy of ours, so a
// package installed on the machine cannot stand in for the build.
#include <gegl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const fs::path ourOp = fs::path(TRESSA_GEGL_DIR) / "tressa-hair.so";
    const fs::path stock = fs::temp_directory_path() / ("tressa-gegl-stock-" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directories(stock, ec);
    for (const fs::directory_entry& e : fs::directory_iterator(TRESSA_GEGL_SYSTEM_DIR, ec)) {
        if (e.path().filename() == ourOp.filename()) continue;
        fs::create_symlink(e.path(), stock / e.path().filename(), ec);
    }
    setenv("TRESSA_TEST_STOCK_GEGL_OPS", stock.c_str(), 1);
    const std::string path = std::string(TRESSA_GEGL_DIR) + ":" + stock.string();
    setenv("GEGL_PATH", path.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    gegl_init(nullptr, nullptr);
    const int result = RUN_ALL_TESTS();
    gegl_exit();
    fs::remove_all(stock, ec);
    return result;
}
