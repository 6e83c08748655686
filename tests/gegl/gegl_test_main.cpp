// GEGL is started once for the test program, with the built operation on its path.
#include <gegl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const std::string path = std::string(TRESSA_GEGL_DIR) + ":" + TRESSA_GEGL_SYSTEM_DIR;
    setenv("GEGL_PATH", path.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    gegl_init(nullptr, nullptr);
    const int result = RUN_ALL_TESTS();
    gegl_exit();
    return result;
}
