// What a hostile or unlucky user hands the tool: nesting without end, huge values, files that
// never end or never open, signals from a closed terminal or pipe. Each gives one short line and
// its exit status, loses nothing, and leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "case_name.h"
#include "image_reader.h"
#include "tool_runner.h"

using tressa::imageio::ReadImage;

namespace tressa::clitest {
namespace {

// Runs the tool on awkward inputs and outputs, then checks its exit status, its error text and the
// files around it. The usual path is a fresh TempDir, a setup step, a snapshot of the directory's
// names, the run, and a second look at the names. The snapshot must follow the setup, or the
// setup's own files would count as left behind. The text below is put into a file before a run, so
// that a test can tell whether the file was kept or replaced. Later suites swap the output for
// devices, pipes and links, or send signals to a running ToolProcess.
constexpr const char* kPreviousOutput = "an earlier output";
// Long enough to name the file and the cause, far shorter than any value below.
constexpr size_t kShortLine = 400;

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, {text.begin(), text.end()}); }

// Nested("1", 2) gives [[1]]. Depth 1 merely wraps a list into one flat array, which is how
// HugeArrayIsShownShort tests length without depth.
std::string Nested(const std::string& inner, size_t depth) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// setup and args are functions of the TempDir because its path is known only once the test runs,
// after the table has been built.
struct HostileCase {
    const char* name;
    std::function<void(const TempDir&)> setup;  // in.png and out.png exist already
    std::function<std::vector<std::string>(const TempDir&)> args;
    int exitCode;
    // Pieces that must each occur in the one error line, in no set order.
    std::vector<std::string> said;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

void Nothing(const TempDir&) {}

// The command is complete without extra; OutputReadOnly passes none and relies on its setup alone.
std::vector<std::string> Render(const TempDir& d, std::vector<std::string> extra) {
    std::vector<std::string> args{"render", "-q", d / "in.png", "-o", d / "out.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<std::string> WithPreset(const TempDir& d) { return Render(d, {"--preset", d / "p.json"}); }

// text is called when the setup runs, not when the table is built, so the multi-megabyte presets
// are made one case at a time. The lambda captures it by value because the parameter is gone by
// then.
std::function<void(const TempDir&)> Preset(std::function<std::string()> text) {
    return [text](const TempDir& d) { WriteText(d / "p.json", text()); };
}

// The header of an 8-bit RGBA TIFF of side x side pixels with associated alpha; the pixels need not
// follow, since the size is refused first.
std::vector<uint8_t> AssociatedAlphaTiff(uint32_t side) {
    std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint32_t v) { t.push_back(static_cast<uint8_t>(v)); t.push_back(static_cast<uint8_t>(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    constexpr uint16_t kTags = 11;
    // The offsets follow from the layout: 8 bytes of header, a 2-byte count, 11 entries of 12
    // bytes and a 4-byte link put bits at 146, and its four 2-byte values put pixels at 154. kTags
    // must equal the number of entry calls, or both offsets would point to the wrong place.
    const uint32_t bits = 8 + 2 + 12 * kTags + 4, pixels = bits + 8;
    u16(kTags);
    // A value that fits in four bytes is stored in the entry itself. A single SHORT, type 3, can
    // go through u32 because little-endian order puts its low bytes first.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) { u16(tag); u16(type); u32(n); u32(value); };
    entry(256, 4, 1, side);              // width
    entry(257, 4, 1, side);              // height
    // Four SHORTs take 8 bytes, more than the field holds, so the entry carries their offset
    // instead.
    entry(258, 3, 4, bits);              // 8 bits a sample
    entry(259, 3, 1, 1);                 // no compression
    entry(262, 3, 1, 2);                 // RGB
    entry(273, 4, 1, pixels);            // strip offset
    entry(277, 3, 1, 4);                 // samples a pixel
    entry(278, 4, 1, side);              // rows a strip
    // The product is worked out in 32 bits: a side of 8192 gives 268435456, but 32768 would wrap
    // to 0.
    entry(279, 4, 1, side * side * 4);   // strip bytes
    entry(284, 3, 1, 1);                 // interleaved
    entry(338, 3, 1, 1);                 // the extra sample is associated alpha
    // A zero link marks this as the last directory.
    u32(0);
    for (int i = 0; i < 4; ++i) u16(8);
    t.resize(t.size() + 64);
    return t;
}

// Each row expects exit status 2. PresetTooLarge is valid JSON padded with 17 MiB of spaces, so
// its size is what refuses it. 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit
// integer but not a signed one. The TIFF of 8192 x 8192 has 67108864 pixels, twice the 33554432
// that its message must quote.
std::vector<HostileCase> Cases() {
    return {
        {"DeepNestingInAValue", Preset([] { return "{\"Length\": " + Nested("", 100000) + "}"; }), WithPreset, 2,
         {"p.json", "nested deeper than"}},
        {"DeepNestingInAKey",
         Preset([] { return "{\"Length\": {\"keys\": [[1, " + Nested("1", 100000) + "]]}}"; }), WithPreset, 2,
         {"p.json", "nested deeper than"}},
        {"DeepObjectsUnclosed", Preset([] {
             // None of the 50001 objects is closed, so the text is incomplete as well; the
             // expected message requires the depth to be noticed before the end of the text.
             std::string text = "{\"a\":";
             for (int i = 0; i < 50000; ++i) text += "{\"b\":";
             return text;
         }), WithPreset, 2,
         {"p.json", "nested deeper than"}},
        {"HugeStringIsShownShort",
         Preset([] { return "{\"Length\": \"" + std::string(5'000'000, '7') + "x\"}"; }), WithPreset, 2,
         {"p.json", "Length", "(5000001 bytes)", "not a number"}},
        {"HugeArrayIsShownShort", Preset([] {
             std::string numbers;
             for (int i = 0; i < 1'000'000; ++i) numbers += "1,";
             return "{\"Length\": " + Nested(numbers + "1", 1) + "}";
         }),
         WithPreset, 2, {"p.json", "Length", "bytes)"}},
        {"HugeLabelIsShownShort",
         Preset([] { return "{\"" + std::string(3'000'000, 'L') + "\": 1}"; }), WithPreset, 2,
         {"p.json", "no parameter is labelled", "(3000000 bytes)"}},
        {"PresetTooLarge", Preset([] { return "{\"Length\": 1" + std::string(17 << 20, ' ') + "}"; }), WithPreset, 2,
         {"p.json", "larger than 16 MiB"}},
        {"PresetNeverEnds", Nothing, [](const TempDir& d) { return Render(d, {"--preset", "/dev/zero"}); }, 2,
         {"/dev/zero", "larger than 16 MiB", "never ends"}},
        {"PresetIsADirectory", [](const TempDir& d) { std::filesystem::create_directory(d / "p.json"); }, WithPreset, 2,
         {"p.json", "is a directory"}},
        {"RepeatedLabel", Preset([] { return R"({"Length": 40, "Length": 50})"; }), WithPreset, 2,
         {"p.json", "\"Length\" is given twice"}},
        {"RepeatedLabelPadded", Preset([] { return R"({" Length ": 40, "Length": 50})"; }), WithPreset, 2,
         {"p.json", "given twice"}},
        {"RepeatedLabelInAnotherCase", Preset([] { return R"({"LENGTH": 40, "length": 50})"; }), WithPreset, 2,
         {"p.json", "given twice"}},
        {"ManyLabels",
         Preset([] {
             // The labels L0 to L199999 all differ, and the final L ends the list without a
             // trailing comma. With no repeats and valid syntax, the unknown label is left as the
             // cause.
             std::string text = "{";
             for (int i = 0; i < 200000; ++i) text += "\"L" + std::to_string(i) + "\": 1,";
             return text + "\"L\": 1}";
         }),
         WithPreset, 2, {"p.json", "no parameter is labelled"}},
        {"KeyFrameBeyondSixtyFourBits",
         Preset([] { return R"({"Length": {"keys": [[18446744073709551615, 3]]}})"; }), WithPreset, 2,
         {"p.json", "18446744073709551615", "key frames run from"}},
        {"KeyFrameBeyondItsType", Preset([] { return R"({"Length": {"keys": [[1e30, 3]]}})"; }), WithPreset, 2,
         {"p.json", "whole frame number"}},
        {"NumberOverflow", Preset([] { return R"({"Length": 1e999})"; }), WithPreset, 2, {"p.json", "not valid JSON"}},
        {"HugeNumberOverflow", Preset([] { return "{\"Length\": " + std::string(2'000'000, '9') + "e999}"; }),
         WithPreset, 2, {"p.json", "not valid JSON", "number overflow", "bytes)"}},
        // Empty option values are refused, not taken for the default.
        {"EmptyFrames", Nothing, [](const TempDir& d) { return Render(d, {"--frames", ""}); }, 2, {"--frames", "empty"}},
        {"EmptyDownsample", Nothing, [](const TempDir& d) { return Render(d, {"--downsample", ""}); }, 2,
         {"--downsample", "empty"}},
        {"EmptyFps", Nothing, [](const TempDir& d) { return Render(d, {"--fps", ""}); }, 2, {"--fps", "empty"}},
        {"EmptyDepth", Nothing, [](const TempDir& d) { return Render(d, {"--depth", ""}); }, 2, {"--depth", "empty"}},
        {"EmptyPixelAspect", Nothing, [](const TempDir& d) { return Render(d, {"--pixel-aspect", ""}); }, 2,
         {"--pixel-aspect", "empty"}},
        {"EmptyMapLayer", Nothing, [](const TempDir& d) { return Render(d, {"--map-layer", ""}); }, 2,
         {"--map-layer", "empty"}},
        {"EmptyPreset", Nothing, [](const TempDir& d) { return Render(d, {"--preset", ""}); }, 2, {"--preset", "empty"}},
        {"EmptyInput", Nothing,
         [](const TempDir& d) { return std::vector<std::string>{"render", "", "-o", d / "out.png"}; }, 2,
         {"INPUT", "empty"}},
        // Integer samples with associated alpha are read as float, under float's lower limit.
        {"EightBitAssociatedAlphaTiffTooLarge", [](const TempDir& d) { WriteBytes(d / "big.tif", AssociatedAlphaTiff(8192)); },
         [](const TempDir& d) { return std::vector<std::string>{"render", "-q", d / "big.tif", "-o", d / "out.png"}; }, 2,
         {"big.tif", "8-bit TIFF image with associated alpha of 8192 x 8192 pixels is too large", "33554432"}},
        // Standard input feeds one layer: a second would find it empty.
        {"StandardInputAsInputAndMatte", Nothing,
         [](const TempDir& d) {
             // "-:luminance" is standard input again with a channel chosen; the suffix must not
             // hide the clash.
             return std::vector<std::string>{"render", "-q", "-", "-o", d / "out.png", "--matte", "-:luminance"};
         },
         2, {"--matte -", "standard input can be read only once", "the input reads it", "--matte :CHANNEL"}},
        {"StandardInputAsMapLayerAndMatte", Nothing,
         [](const TempDir& d) { return Render(d, {"--map-layer", "-", "--matte", "-"}); }, 2,
         {"--matte -", "--map-layer reads it"}},
        {"StandardInputAsInputAndMapLayer", Nothing,
         [](const TempDir& d) {
             return std::vector<std::string>{"render", "-q", "-", "-o", d / "out.png", "--map-layer", "-"};
         },
         2, {"--map-layer -", "the input reads it"}},
        // Outputs.
        {"OutputIsThePreset", [](const TempDir& d) { WriteText(d / "look.png", R"({"Length": 30})"); },
         [](const TempDir& d) {
             // One file is both preset and output. Its JSON is valid, which leaves the overlap as
             // the reason for the refusal.
             return std::vector<std::string>{"render", "-q", "--preset", d / "look.png", "-o", d / "look.png"};
         },
         2, {"look.png", "would overwrite", "the run reads"}},
        {"OutputReadOnly", [](const TempDir& d) { chmod((d / "out.png").c_str(), 0444); },
         [](const TempDir& d) { return Render(d, {}); }, 2, {"out.png", "read-only", "--force"}},
        {"OutputNameTooLongForItsTemporary", Nothing,
         [](const TempDir& d) {
             // 246 letters and ".png" make 250 bytes, within the 255 that Linux file systems
             // commonly allow, so the output name alone would fit; a temporary name only a little
             // longer would not.
             return std::vector<std::string>{"render", "-q", d / "in.png", "-o", d / (std::string(246, 'o') + ".png")};
         },
         2, {"file name is too long"}},
        // Names are escaped in every message.
        {"NewlineInAName", Nothing,
         [](const TempDir& d) { return std::vector<std::string>{"render", d / "a\nb.png", "-o", d / "out.png"}; }, 2,
         {"a\\nb.png"}},
        {"TerminalEscapeInAName", Nothing,
         [](const TempDir& d) { return Render(d, {"--preset", d / "\x1b[31mred.json"}); }, 2, {"\\x1B[31mred.json"}},
    };
}

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, OneShortLineNothingLostNothingLeft) {
    const HostileCase& c = GetParam();
    TempDir dir;
    WriteOpaque8(dir / "in.png", 12, 10);
    WriteText(dir / "out.png", kPreviousOutput);
    // The setup runs after both files exist because a case may change them, as OutputReadOnly does
    // with its chmod.
    c.setup(dir);
    const std::vector<std::string> before = dir.Names();

    const ToolRun run = RunTool(c.args(dir));

    // Failure messages are cut to kShortLine, since a tool that echoed its input could return
    // megabytes here.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.substr(0, kShortLine);
    const std::vector<std::string> lines = run.ErrorLines();
    // This must stop the test on failure, because the checks below index lines[0].
    ASSERT_EQ(lines.size(), 1u) << run.err.substr(0, kShortLine);
    EXPECT_LT(lines[0].size(), kShortLine) << lines[0].substr(0, kShortLine);
    // A raw escape byte could drive the terminal; the name must arrive as the four characters \x1B
    // instead.
    EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
    for (const std::string& part : c.said) EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
    EXPECT_EQ(dir.Names(), before) << "files appeared or went";
    const std::vector<uint8_t> output = ReadBytes(dir / "out.png");
    EXPECT_EQ(std::string(output.begin(), output.end()), kPreviousOutput);
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileInput, testing::ValuesIn(Cases()),
                         test::NameOf());

TEST(HostileOutput, ReadOnlyOutputIsReplacedWithForce) {
    TempDir dir;
    WriteOpaque8(dir / "in.png", 12, 10);
    WriteText(dir / "out.png", kPreviousOutput);
    chmod((dir / "out.png").c_str(), 0444);
    const ToolRun run = RunTool({"render", "-q", dir / "in.png", "-o", dir / "out.png", "--force"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A width of 12 can come only from the new image, since the old content was plain text.
    EXPECT_EQ(ReadImage(dir / "out.png").width, 12);
}

// The bytes written into a FIFO or a socket, read on a thread. Finish comes to the other end itself
// when the tool never did, so that a failing run cannot leave the test waiting.
class Receiver {
public:
    // The FIFO or listening socket is made before the constructor returns, so a tool started
    // afterwards finds it and a directory snapshot includes it. A connection can queue in the
    // listen backlog even if the reader thread has not reached accept yet.
    Receiver(const std::string& path, bool socket) : path_(path), socket_(socket) {
        if (socket_) {
            listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = Address();
            EXPECT_EQ(bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            EXPECT_EQ(listen(listener_, 4), 0);
        } else {
            EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
        }
        // The thread starts last, once the endpoint is ready. It captures this, so the object must
        // stay where it was built; the test below uses emplace to construct it in place.
        reader_ = std::thread([this] {
            const int fd = socket_ ? accept(listener_, nullptr, nullptr) : open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            uint8_t buffer[1 << 16];
            // Reading stops at zero, when the writer has closed its end, or on an error. The fd
            // test skips the loop when the open or accept failed.
            for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;) bytes_.insert(bytes_.end(), buffer, buffer + got);
            if (fd >= 0) close(fd);
            // Set after the last byte is stored. Finish waits for it and joins the thread before
            // reading bytes_, which therefore needs no lock.
            done_ = true;
        });
    }
    // A test that leaves early still joins the thread here; destroying a joinable std::thread
    // would terminate the process.
    ~Receiver() { Finish(); }
    // Meant to be called once the tool has ended. Each round takes the other end and closes it,
    // which releases a reader still blocked in open or accept and gives it an empty stream. A
    // nonblocking open of a FIFO for writing fails at once when nobody reads, hence the retry
    // every 10 ms. A second call, as the destructor makes, finds done_ set and returns the same
    // bytes.
    std::vector<uint8_t> Finish() {
        while (!done_) {
            const int fd = socket_ ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (socket_) {
                const sockaddr_un address = Address();
                (void)connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            }
            if (fd >= 0) close(fd);
            usleep(10'000);
        }
        if (reader_.joinable()) reader_.join();
        // exchange leaves -1 behind, so the descriptor is closed once however often Finish runs.
        if (listener_ >= 0) close(std::exchange(listener_, -1));
        return bytes_;
    }

private:
    sockaddr_un Address() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf cuts the path to the size of sun_path, 108 bytes on Linux with the terminator,
        // so the temporary directory's path must be short enough for the whole name to fit.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        return address;
    }
    std::string path_;
    bool socket_;
    int listener_ = -1;
    std::atomic<bool> done_{false};
    std::vector<uint8_t> bytes_;
    std::thread reader_;
};

// The same bytes but the time of writing, which TIFF and OpenEXR files record to the second.
std::string Untimed(const std::vector<uint8_t>& bytes) {
    // Each match of 19 characters becomes the six of "(time)". Later offsets shift, so the result
    // serves for comparison with another Untimed text, not as an image.
    static const std::regex stamp("\\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d");
    return std::regex_replace(std::string(bytes.begin(), bytes.end()), stamp, "(time)");
}

// What an output can name besides a regular file or a new name. A device, FIFO or socket, or a link
// to one, is written into and stays what it was; a link to a file is replaced, the file left as it was.
struct OutputKindCase {
    const char* name;
    const char* format;
    enum Kind { kDevNull, kNullDevice, kFifo, kSocket, kLinkToStandardOutput, kLinkToFile } kind;
    mode_t after;  // lstat's file type of the output once written
};

void PrintTo(const OutputKindCase& c, std::ostream* os) { *os << c.name; }

class HostileOutputKind : public testing::TestWithParam<OutputKindCase> {};

TEST_P(HostileOutputKind, WrittenIntoNotReplaced) {
    const OutputKindCase& c = GetParam();
    using K = OutputKindCase;
    if (c.kind == K::kNullDevice && geteuid() != 0) GTEST_SKIP() << "making a device takes root";
    TempDir dir;
    WriteOpaque8(dir / "in.png", 12, 10);
    // The reference goes to an ordinary new file with the same --format, since neither "ref" nor
    // the outputs below have an extension to name one.
    ASSERT_EQ(RunTool({"render", "-q", dir / "in.png", "-o", dir / "ref", "--format", c.format}).exitCode, 0);
    const std::vector<uint8_t> expected = ReadBytes(dir / "ref");
    const std::string out = c.kind == K::kDevNull ? "/dev/null" : dir / "out";
    std::optional<Receiver> receiver;
    if (c.kind == K::kNullDevice) {
        // On Linux, character device 1, 3 is the null device, so this makes a second /dev/null
        // inside the temporary directory.
        ASSERT_EQ(mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    // The receiver must be in place before the run: opening a FIFO for writing normally waits for
    // a reader, and connecting to a missing socket fails.
    if (c.kind == K::kFifo || c.kind == K::kSocket) receiver.emplace(out, c.kind == K::kSocket);
    // /proc/self is resolved for the process that opens it, so in the tool this link leads to the
    // tool's own standard output, which run.out holds, and not to the test's.
    if (c.kind == K::kLinkToStandardOutput) std::filesystem::create_symlink("/proc/self/fd/1", out);
    if (c.kind == K::kLinkToFile) {
        WriteText(dir / "kept", kPreviousOutput);
        // The target is relative to the link's own directory, so it names the "kept" file written
        // just before.
        std::filesystem::create_symlink("kept", out);
    }
    const std::vector<std::string> before = dir.Names();

    const ToolRun run = RunTool({"render", "-q", dir / "in.png", "-o", out, "--format", c.format});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the target's type, hiding
    // whether the link survived.
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.after);
    EXPECT_EQ(dir.Names(), before) << "no temporary file left";
    // (Compared as truth values: a failure would print whole files.)
    if (receiver) {
        EXPECT_TRUE(Untimed(receiver->Finish()) == Untimed(expected));
    }
    if (c.kind == K::kLinkToStandardOutput) {
        EXPECT_TRUE(Untimed({run.out.begin(), run.out.end()}) == Untimed(expected));
    } else {
        EXPECT_TRUE(run.out.empty());
    }
    if (c.kind == K::kLinkToFile) {
        // The output should by now be a regular file holding the new image. The lines after this
        // confirm that the link's former target was not written through.
        EXPECT_TRUE(Untimed(ReadBytes(out)) == Untimed(expected));
        const std::vector<uint8_t> kept = ReadBytes(dir / "kept");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), kPreviousOutput);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HostileOutputKind,
    testing::Values(OutputKindCase{"DevNullAsPng", "png", OutputKindCase::kDevNull, S_IFCHR},
                    OutputKindCase{"DevNullAsOpenExr", "exr", OutputKindCase::kDevNull, S_IFCHR},
                    OutputKindCase{"NullDeviceMadeHere", "png", OutputKindCase::kNullDevice, S_IFCHR},
                    OutputKindCase{"FifoAsPng", "png", OutputKindCase::kFifo, S_IFIFO},
                    OutputKindCase{"FifoAsTiff", "tiff", OutputKindCase::kFifo, S_IFIFO},
                    OutputKindCase{"SocketAsOpenExr", "exr", OutputKindCase::kSocket, S_IFSOCK},
                    OutputKindCase{"LinkToStandardOutput", "png", OutputKindCase::kLinkToStandardOutput, S_IFLNK},
                    OutputKindCase{"LinkToAFileIsReplaced", "png", OutputKindCase::kLinkToFile, S_IFREG}),
    [](const testing::TestParamInfo<OutputKindCase>& info) { return info.param.name; });

// A replaced file keeps its mode less the set-ID bits, and its owner where the process may give it.
struct ReplacedModeCase {
    const char* name;
    // Permission bits in octal: 04755 carries the set-user-ID bit 04000 and 02775 the set-group-ID
    // bit 02000. The value after the run lacks them and keeps the rest.
    mode_t before, after;
    bool anotherOwner;  // owned by another user and group (needs root)
};

void PrintTo(const ReplacedModeCase& c, std::ostream* os) { *os << c.name; }

class HostileReplacedMode : public testing::TestWithParam<ReplacedModeCase> {};

TEST_P(HostileReplacedMode, ModeLessSetIdBitsOwnerKept) {
    const ReplacedModeCase& c = GetParam();
    if (c.anotherOwner && geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    TempDir dir;
    WriteOpaque8(dir / "in.png", 12, 10);
    WriteText(dir / "out.png", kPreviousOutput);
    constexpr uid_t kNobody = 65534;
    if (c.anotherOwner) {
        ASSERT_EQ(chown((dir / "out.png").c_str(), kNobody, kNobody), 0);
    }
    // chown comes first because Linux clears the set-ID bits of an executable file when its owner
    // changes; in the other order the 04750 case would start without the bit it tests.
    ASSERT_EQ(chmod((dir / "out.png").c_str(), c.before), 0);
    struct stat old {};
    // Read back after the setup, so that old also supplies the expected owner and group in the
    // cases that do no chown.
    ASSERT_EQ(stat((dir / "out.png").c_str(), &old), 0);

    const ToolRun run = RunTool({"render", "-q", dir / "in.png", "-o", dir / "out.png"});

    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat now {};
    ASSERT_EQ(stat((dir / "out.png").c_str(), &now), 0);
    // The mask removes the file type and keeps the permission, set-ID and sticky bits.
    EXPECT_EQ(now.st_mode & 07777, c.after);
    EXPECT_EQ(now.st_uid, old.st_uid);
    EXPECT_EQ(now.st_gid, old.st_gid);
    EXPECT_NE(now.st_ino, old.st_ino) << "replaced, not written over";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HostileReplacedMode,
    testing::Values(ReplacedModeCase{"SetUserIdDropped", 04755, 0755, false},
                    ReplacedModeCase{"SetGroupIdDropped", 02775, 0775, false},
                    ReplacedModeCase{"PrivateFileStaysPrivate", 0600, 0600, false},
                    ReplacedModeCase{"AnotherUsersFileStaysTheirs", 0640, 0640, true},
                    ReplacedModeCase{"AnotherUsersSetUserIdFile", 04750, 0750, true}),
    [](const testing::TestParamInfo<ReplacedModeCase>& info) { return info.param.name; });

// A wait the tool is stuck in ends on a signal: opening a FIFO that nobody writes, for the
// input, a map layer, the preset or a sequence's frames read by several workers at once.
struct WaitCase {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> args;
    int signal;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class HostileWait : public testing::TestWithParam<WaitCase> {};

TEST_P(HostileWait, EndsOnTheSignalWithNothingWritten) {
    const WaitCase& c = GetParam();
    TempDir dir;
    // Nobody opens these for writing, so a blocking open for reading cannot return by itself.
    // Every case gets all five and uses those it names.
    for (const char* fifo : {"fifo.png", "f_0.png", "f_1.png", "f_2.png", "f_3.png"}) {
        ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0600), 0);
    }
    WriteOpaque8(dir / "in.png", 12, 10);
    const std::vector<std::string> before = dir.Names();
    ToolProcess tool(c.args(dir));
    usleep(300'000);  // long enough to be waiting; the signal must end the wait whenever it comes
    tool.Signal(c.signal);
    const ToolRun run = tool.Wait();
    // The status is 128 plus the signal's number: SIGINT, 2, gives 130; SIGTERM, 15, gives 143;
    // SIGHUP, 1, gives 129.
    EXPECT_EQ(run.exitCode, 128 + c.signal) << run.err;
    ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
    EXPECT_NE(run.ErrorLines()[0].find("tressa: cancelled; "), std::string::npos) << run.err;
    EXPECT_EQ(dir.Names(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Fifos, HostileWait,
    testing::Values(
        WaitCase{"InputByCtrlC",
                 [](const TempDir& d) { return std::vector<std::string>{"render", d / "fifo.png", "-o", d / "o.png"}; },
                 SIGINT},
        WaitCase{"InputBySigterm",
                 [](const TempDir& d) { return std::vector<std::string>{"render", d / "fifo.png", "-o", d / "o.png"}; },
                 SIGTERM},
        WaitCase{"MapLayerBySighup",
                 [](const TempDir& d) {
                     return std::vector<std::string>{"render", "-q", d / "in.png", "-o", d / "o.png", "--map-layer",
                                                     d / "fifo.png"};
                 },
                 SIGHUP},
        WaitCase{"PresetByCtrlC",
                 [](const TempDir& d) {
                     return std::vector<std::string>{"render", "-o", d / "o.png", "--preset", d / "fifo.png"};
                 },
                 SIGINT},
        WaitCase{"SequenceFramesOnFourWorkers",
                 [](const TempDir& d) {
                     // %d takes the frame numbers 0 to 3, matching f_0.png to f_3.png, and -j 4
                     // lets each frame wait on its own FIFO, so one signal has to end several
                     // waits.
                     return std::vector<std::string>{"render", d / "f_%d.png", "-o", d / "o_%d.png", "--frames", "0-3",
                                                     "-j", "4", "--depth", "8"};
                 },
                 SIGINT}),
    test::NameOf());

// The up-front checks of a long range answer Ctrl-C too, before any frame is rendered.
TEST(HostileWait, CancelDuringTheChecksOfAMillionFrames) {
    TempDir dir;
    ToolProcess tool({"render", "-o", dir / "o_%d.png", "--frames", "0-999999"});
    usleep(300'000);
    tool.Signal(SIGINT);
    const ToolRun run = tool.Wait();
    EXPECT_EQ(run.exitCode, 130) << run.err;
    // An empty directory shows that neither a frame nor a temporary file was left.
    EXPECT_TRUE(dir.Names().empty());
}

// A closed terminal or a closed pipe on stderr ends the run as SIGTERM does: finished frames
// kept whole, no temporary file left, 128 + the signal.
struct HangUpCase {
    const char* name;
    int signal;  // sent to the tool; 0: stderr closed, which the tool meets as SIGPIPE
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class HostileHangUp : public testing::TestWithParam<HangUpCase> {};

TEST_P(HostileHangUp, FinishedFramesWholeAndNoTemporaryLeft) {
    TempDir dir;
    // --progress supplies the text waited for below and, once stderr is closed, the further writes
    // that meet SIGPIPE.
    ToolProcess tool({"render", "-o", dir / "out_%02d.png", "--frames", "1-13", "-j", "2", "--progress", "--set",
                      "Density=3000", "--set", "Length=300"});
    // Waiting for the first finished frame puts the signal in the middle of the run, with a file
    // to inspect and other frames still outstanding.
    ASSERT_TRUE(tool.WaitForError("frames 1/13"));
    if (GetParam().signal != 0) tool.Signal(GetParam().signal);
    else tool.CloseError();
    const ToolRun run = tool.Wait();
    EXPECT_EQ(run.exitCode, 128 + (GetParam().signal != 0 ? GetParam().signal : SIGPIPE)) << run.err;
    const std::vector<std::string> names = dir.Names();
    // Fewer than 13 files shows that the run was really cut short; a run that had finished would
    // say nothing about interruption.
    EXPECT_LT(names.size(), 13u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // out_%02d.png gives ten characters for frames 1 to 13, as in out_01.png, so a leftover
        // with a longer name shows up by its length.
        EXPECT_EQ(name.size(), 10u) << "no temporary file left";
        // Decoding the file, rather than merely finding it, checks that the frame was written
        // whole.
        EXPECT_EQ(ReadImage(dir / name).width, 960);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, HostileHangUp,
                         testing::Values(HangUpCase{"Sighup", SIGHUP}, HangUpCase{"Sigterm", SIGTERM},
                                         HangUpCase{"StderrPipeClosed", 0}),
                         test::NameOf());

}  // namespace
}  // namespace tressa::clitest
