// gegl graphs (load, tressa:hair with properties, save) against `tressa render` with the same
// settings: the same pixels, 8 and 16 bits, with and without a map layer on the aux pad.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "depth_conversion.h"
#include "image_reader.h"
#include "png_io.h"
#include "sample_image.h"

namespace tressa {
namespace {
namespace fs = std::filesystem;

// The exit code stays -1 when the fork fails or the program is ended by a signal. A 127 can also
// come from the child itself, when it could not open its output files or start the program.
struct ProgramRun {
    int exitCode = -1;
    std::string err;
};

// Runs a program to its end with stdout discarded and stderr kept; `geglPath`, when given, replaces
// GEGL_PATH for it.
ProgramRun RunProgram(std::vector<std::string> argv, const fs::path& errFile, const std::string& geglPath = {}) {
    // execv wants a null-terminated array of writable char pointers. They point into the strings
    // of argv, which was taken by value, so argv must not change until the child has been started.
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit ends the child without running exit handlers or flushing stdio buffers it
        // inherited from the test program; a plain exit could write the parent's pending output a
        // second time.
        if (devNull < 0 || err < 0) _exit(127);
        dup2(devNull, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Set after the fork, so the change stays in the child and the test program keeps its own
        // GEGL_PATH for later runs.
        if (!geglPath.empty()) setenv("GEGL_PATH", geglPath.c_str(), 1);
        // execv does not search PATH, so the first argument has to be the path of the program. It
        // returns only on failure, which is why the line after it needs no condition.
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    // Waiting for the child comes before the error file is read; otherwise the text could be cut
    // short.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    std::ifstream in(errFile);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

// One setting in both spellings: a gegl property and the tool's --set (or "--look NAME").
struct Setting {
    const char* gegl;
    const char* tool;
};

struct Case {
    const char* name;
    std::vector<Setting> settings;
    // Grow From and Over the Original: the gegl properties, and the tool's --matte channel (of the
    // map when `matteOfMap` and there is one, else of the layer itself) and --over.
    const char* growFrom = nullptr;
    const char* matteChannel = nullptr;
    bool matteOfMap = false;
    bool over = false;
};

const Case kCases[] = {
    {"defaults", {}},
    {"long_heavy_from_below",
     {{"length=90", "Length=90"}, {"weight=2.5", "Weight=2.5"}, {"light-height=-40", "Light Height=-40"},
      {"light-direction=160", "Light Direction=160"}}},
    // Values between two raw steps round as the tool rounds the same text.
    {"fractions",
     {{"thickness=0.7", "Thickness=0.7"}, {"roughness=0.001", "Roughness=0.001"}, {"weight=-0.3333", "Weight=-0.3333"},
      {"map-softness=4.25", "Map Softness=4.25"}}},
    // Percent sliders in percent on both sides; an exponent.
    {"percent",
     {{"opacity=12.5", "Opacity=12.5%"}, {"color-inheritance=100", "Color Inheritance=100%"},
      {"add-noise=0", "Add Noise=0%"}, {"length=1e1", "Length=1e1"}}},
    // Beyond the sliders, inside the valid ranges; an angle past one turn.
    {"beyond_sliders",
     {{"length=300", "Length=300"}, {"map-strength=-250", "Map Strength=-250"}, {"light-direction=-400", "Light Direction=-400"},
      {"density=450", "Density=450"}, {"specular=200", "Specular=200"}}},
    {"choices_colour_checkbox",
     {{"map-property=saturation", "Map Property=Saturation"}, {"color=#F0A020", "Color=#F0A020"},
      {"constant-mass=true", "Constant Mass=on"}, {"ambient=20", "Ambient=20"}, {"diffuse=70", "Diffuse=70"}}},
    {"map_channels", {{"map-property=alpha", "Map Property=Alpha"}, {"map-strength=90", "Map Strength=90"}}},
    {"no_hairs", {{"density=0", "Density=0"}}},
    {"over_the_original", {}, nullptr, nullptr, false, true},
    {"layer_inverted_luminance_over", {}, "layer_inverted_luminance", "inverse-luminance", false, true},
    {"map_luminance", {}, "map_luminance", "luminance", true, false},
    {"map_red_over", {{"length=40", "Length=40"}}, "map_red", "red", true, true},
    // A look is the base; a property moved off its default wins over it, as --set over --look.
    {"look", {{"look=grass", "--look grass"}}},
    {"look_under_properties",
     {{"look=wet-hair", "--look wet-hair"}, {"length=12", "Length=12"}, {"color=#F0A020", "Color=#F0A020"}}},
    {"look_luminance_over", {{"look=short-fur", "--look short-fur"}}, "layer_luminance", "luminance", false, true},
};

// The order matters: NameOf uses the numeric value as an index into its list of name endings.
enum class Map { None, Map8, Map16 };

struct Param {
    Case c;
    int depth;
    Map map;
};

void PrintTo(const Param& p, std::ostream* os) {
    *os << p.c.name << " at " << p.depth << " bits";
}

// Joins case, depth and map into a name such as percent_16bit_map8, unique for each combination
// that AllParams makes.
std::string NameOf(const ::testing::TestParamInfo<Param>& info) {
    const char* map[] = {"no_map", "map8", "map16"};
    return std::string(info.param.c.name) + "_" + std::to_string(info.param.depth) + "bit_" +
           map[static_cast<int>(info.param.map)];
}

// Crosses each case with both depths and the three map choices: eight cases give 8 * 2 * 3 = 48
// parameter sets. The map's depth varies apart from the layer's, so an 8-bit layer also meets a
// 16-bit map.
std::vector<Param> AllParams() {
    std::vector<Param> out;
    for (const Case& c : kCases) {
        for (int depth : {8, 16}) {
            for (Map map : {Map::None, Map::Map8, Map::Map16}) out.push_back({c, depth, map});
        }
    }
    return out;
}

// The built-in sample as a file of the given depth, and a map layer of another size: a
// diagonal wave with varied alpha and hue, so every map channel has a slope.
void WriteLayer(const std::string& path, int depth, int32_t w, int32_t h) {
    if (depth == 8) {
        const std::vector<Pixel8> p = sample::Sample8(w, h);
        imageio::WritePng8(path, p.data(), w, h);
    } else {
        const std::vector<Pixel16> p = sample::Sample16(w, h);
        std::vector<imageio::FilePixel16> file;
        for (const Pixel16& s : p) {
            file.push_back({Render16ToFile16(s.alpha), Render16ToFile16(s.red),
                            Render16ToFile16(s.green), Render16ToFile16(s.blue)});
        }
        imageio::WritePng16(path, file.data(), w, h);
    }
}

void WriteMap(const std::string& path, int depth, int32_t w, int32_t h) {
    std::vector<imageio::FilePixel16> p16;
    std::vector<Pixel8> p8;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // The wave climbs by 7 * 331 = 2317 for a step in x and by 13 * 331 = 4303 for a step
            // in y, and wraps at 65536. The multipliers passed to the lambda below give each
            // channel its own slope from the same wave.
            const uint32_t v = static_cast<uint32_t>((x * 7 + y * 13) * 331 % 65536);
            const auto c = [&](uint32_t k) { return static_cast<uint16_t>((v * k + static_cast<uint32_t>(x * y)) % 65536); };
            // Alpha is 20000 plus a remainder below 45536, so it runs from 20000 to 65535: it fits
            // 16 bits and no map pixel is fully transparent. At x 1, y 0 the wave is 2317, c(3) is
            // 6951 and alpha is 26951.
            p16.push_back({static_cast<uint16_t>(20000 + c(3) % 45536), c(1), c(5), c(11)});
            // The 8-bit map is the high byte of the 16-bit one, so both depths show the same wave:
            // an alpha of 26951 becomes 105.
            p8.push_back({static_cast<uint8_t>(p16.back().alpha >> 8), static_cast<uint8_t>(p16.back().red >> 8),
                          static_cast<uint8_t>(p16.back().green >> 8), static_cast<uint8_t>(p16.back().blue >> 8)});
        }
    }
    if (depth == 8) imageio::WritePng8(path, p8.data(), w, h);
    else imageio::WritePng16(path, p16.data(), w, h);
}

// Gives each test a folder of its own for the input layers, the two results and the error texts,
// and removes it afterwards, also when an assertion ended the test early.
class GraphTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterised test holds a slash between test and parameter, which would
        // be read as one more folder level.
        for (char& c : name) c = c == '/' ? '_' : c;
        dir_ = fs::temp_directory_path() / ("tressa-gegl-" + std::to_string(getpid()) + "-" + name);
        // A run that was cut off may have left a folder under the same process number; clearing it
        // keeps old results from being read as new ones.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string At(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_P(GraphTest, SamePixelsAsTheTool) {
    const Param& p = GetParam();
    const std::string layer = At("layer.png"), map = At("map.png"), fromGegl = At("gegl.png"), fromTool = At("tool.png");
    WriteLayer(layer, p.depth, 160, 90);
    if (p.map != Map::None) WriteMap(map, p.map == Map::Map8 ? 8 : 16, 71, 53);

    std::vector<std::string> graph{TRESSA_GEGL_COMMAND, "--", "gegl:load", "path=" + layer, "tressa:hair"};
    std::vector<std::string> tool{TRESSA_TOOL, "render", layer, "-o", fromTool, "-q"};
    for (const Setting& s : p.c.settings) {
        graph.emplace_back(s.gegl);
        const std::string_view option(s.tool);
        const bool look = option.rfind("--look ", 0) == 0;
        tool.emplace_back(look ? "--look" : "--set");
        tool.emplace_back(look ? option.substr(7) : option);
    }
    if (p.c.growFrom != nullptr) graph.push_back(std::string("grow-from=") + p.c.growFrom);
    if (p.c.matteChannel != nullptr) {
        tool.emplace_back("--matte");
        tool.push_back((p.c.matteOfMap && p.map != Map::None ? map : std::string()) + ":" + p.c.matteChannel);
    }
    if (p.c.over) {
        graph.emplace_back("over-the-original=true");
        tool.emplace_back("--over");
    }
    if (p.map != Map::None) {
        for (const char* part : {"aux=[", "gegl:load"}) graph.emplace_back(part);
        graph.push_back("path=" + map);
        graph.emplace_back("]");
        tool.emplace_back("--map-layer");
        tool.push_back(map);
    }
    for (const char* part : {"gegl:png-save"}) graph.emplace_back(part);
    graph.push_back("path=" + fromGegl);
    graph.push_back("bitdepth=" + std::to_string(p.depth));

    const ProgramRun g = RunProgram(graph, dir_ / "gegl.err");
    ASSERT_EQ(g.exitCode, 0) << g.err;
    EXPECT_EQ(g.err.find("tressa:hair"), std::string::npos) << g.err;
    EXPECT_EQ(g.err.find("not a valid property"), std::string::npos) << g.err;
    const ProgramRun t = RunProgram(tool, dir_ / "tool.err");
    ASSERT_EQ(t.exitCode, 0) << t.err;

    const imageio::FileImage a = imageio::ReadImage(fromGegl), b = imageio::ReadImage(fromTool);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.bitDepth, p.depth);
    ASSERT_EQ(b.bitDepth, p.depth);
    const size_t n = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
    for (size_t i = 0; i < n; ++i) {
        const bool same = p.depth == 8 ? std::memcmp(&a.pixels8[i], &b.pixels8[i], sizeof(Pixel8)) == 0
                                       : std::memcmp(&a.pixels16[i], &b.pixels16[i], sizeof(imageio::FilePixel16)) == 0;
        if (!same) {
            const auto show = [&](const imageio::FileImage& im) {
                std::ostringstream s;
                if (p.depth == 8) s << +im.pixels8[i].alpha << "," << +im.pixels8[i].red << "," << +im.pixels8[i].green << "," << +im.pixels8[i].blue;
                else s << im.pixels16[i].alpha << "," << im.pixels16[i].red << "," << im.pixels16[i].green << "," << im.pixels16[i].blue;
                return s.str();
            };
            FAIL() << "first difference at x " << i % static_cast<size_t>(a.width) << ", y "
                   << i / static_cast<size_t>(a.width) << ": gegl ARGB " << show(a) << ", tool ARGB " << show(b);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, GraphTest, ::testing::ValuesIn(AllParams()), NameOf);

// The operation copied away from the module it renders through: one line says why, and the layer
// comes out as it went in (in GIMP, applying the filter then changes nothing).
TEST(GraphFailure, NoModuleLeavesTheLayerAsItWas) {
    // A copy of the operation could find an installed module and render after all, so on such a
    // machine the case cannot be set up.
    if (fs::exists(TRESSA_INSTALLED_MODULE)) GTEST_SKIP() << "a module is installed at " << TRESSA_INSTALLED_MODULE;
    const fs::path dir = fs::temp_directory_path() / ("tressa-gegl-alone-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "ops");
    fs::copy_file(fs::path(TRESSA_GEGL_DIR) / "tressa-hair.so", dir / "ops" / "tressa-hair.so");
    const std::string layer = (dir / "layer.png").string(), out = (dir / "out.png").string();
    WriteLayer(layer, 8, 64, 36);
    // The path holds the lone copy and the folder of stock links, not the build folder. The links
    // are found through the environment variable that this test program's main sets, so the test
    // depends on that main.
    const ProgramRun g = RunProgram({TRESSA_GEGL_COMMAND, "--", "gegl:load", "path=" + layer, "tressa:hair",
                                     "gegl:png-save", "path=" + out, "bitdepth=8"},
                                    dir / "gegl.err", (dir / "ops").string() + ":" + std::getenv("TRESSA_TEST_STOCK_GEGL_OPS"));
    EXPECT_NE(g.err.find("tressa:hair: cannot find the effect module (looked for "), std::string::npos) << g.err;
    EXPECT_NE(g.err.find("; the layer is left as it was"), std::string::npos) << g.err;
    const imageio::FileImage in = imageio::ReadImage(layer), result = imageio::ReadImage(out);
    // The sizes must match first, because memcmp reads as many bytes from the result as the input
    // has.
    ASSERT_EQ(result.pixels8.size(), in.pixels8.size());
    EXPECT_EQ(std::memcmp(result.pixels8.data(), in.pixels8.data(), in.pixels8.size() * sizeof(Pixel8)), 0);
    fs::remove_all(dir);
}

}  // namespace
// Layers the operation cannot render as they are: an input without bounds is cropped to a
// bounded aux or refused, an aux without bounds is cropped to the layer, and a layer past the
// tool's size limit is left as it was; each with one warning, never a silent empty result.
struct BoundsCase {
    const char* name;
    std::vector<std::string> chain;  // between "gegl --" and the save; @LAYER@ is a 64 x 36 file
    const char* warning;             // nullptr: none
    int32_t width, height;           // of the saved result; 0: not read
};
void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

const BoundsCase kBounds[] = {
    {"infinite_input_without_aux", {"gegl:color", "value=red", "tressa:hair"}, "the input has no bounds", 0, 0},
    {"infinite_input_cropped_to_the_aux",
     {"gegl:color", "value=red", "tressa:hair", "aux=[", "gegl:load", "path=@LAYER@", "]"}, nullptr, 64, 36},
    {"infinite_aux_cropped_to_the_layer",
     {"gegl:load", "path=@LAYER@", "tressa:hair", "aux=[", "gegl:color", "value=blue", "]"}, nullptr, 64, 36},
    {"past_the_side_limit",
     {"gegl:color", "value=red", "gegl:crop", "width=65537", "height=1", "tressa:hair"},
     "a 65537 x 1 layer is too large (the limit is 67108864 pixels, 65536 on a side); the layer is left as it was",
     0, 0},  // the tool's own reader refuses the result too
};

class GraphBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(GraphBounds, CroppedOrRefusedWithAWarning) {
    const BoundsCase& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("tressa-gegl-bounds-" + std::to_string(getpid()) + "-" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string layer = (dir / "layer.png").string(), out = (dir / "out.png").string();
    WriteLayer(layer, 8, 64, 36);
    std::vector<std::string> graph{TRESSA_GEGL_COMMAND, "--"};
    for (std::string part : c.chain) graph.push_back(part == "path=@LAYER@" ? "path=" + layer : part);
    for (std::string part : {std::string("gegl:png-save"), "path=" + out, std::string("bitdepth=8")}) graph.push_back(part);
    const ProgramRun g = RunProgram(graph, dir / "gegl.err");
    if (c.warning != nullptr) EXPECT_NE(g.err.find(std::string("tressa:hair: ") + c.warning), std::string::npos) << g.err;
    else EXPECT_EQ(g.err.find("tressa:hair"), std::string::npos) << g.err;
    if (c.width > 0) {
        ASSERT_TRUE(fs::exists(out)) << g.err;
        const imageio::FileImage result = imageio::ReadImage(out);
        EXPECT_EQ(result.width, c.width);
        EXPECT_EQ(result.height, c.height);
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Extents, GraphBounds, ::testing::ValuesIn(kBounds), test::NameOf());

}  // namespace tressa
