// The writer's files read back by libpng and by zlib on their own: every size, depth, filter,
// deflater, level, band height and thread count gives the pixels written, every chunk's CRC and the
// stream's Adler-32.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "png_decoder.h"
#include "png_io.h"
#include "png_writer.h"

namespace tressa::imageio {
namespace {

// PNG stores its integers with the high byte first, so 00 00 01 02 reads as 258. The bytes are
// widened to uint32_t before the shift because a byte of 0x80 or more shifted by 24 would not fit
// an int.
uint32_t Word(const unsigned char* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

struct Chunks {
    std::vector<std::string> types;
    std::vector<unsigned char> idat;  // the IDATs joined
    bool crcsHold = true;
};

// Steps over the 8-byte signature, then from chunk to chunk by the length each one declares. A bad
// CRC is noted and the walk goes on, so the caller still gets all the types and the joined data.
Chunks Walk(const std::vector<unsigned char>& file) {
    Chunks c;
    size_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each. The empty IEND is
    // exactly that size, and after it at equals the file size, which ends the loop.
    while (at + 12 <= file.size()) {
        const uint32_t length = Word(&file[at]);
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        // The CRC covers the type and the data but not the length. For the 13 data bytes of an
        // IHDR at offset 8, that is 17 bytes from offset 12, with the stored CRC at offset 29.
        const uLong crc = crc32(0, &file[at + 4], 4 + length);
        if (crc != Word(&file[at + 8 + length])) c.crcsHold = false;
        // One zlib stream may be cut between IDATs at any byte, so the parts can be inflated only
        // once joined in file order.
        if (type == "IDAT") c.idat.insert(c.idat.end(), &file[at + 8], &file[at + 8] + length);
        c.types.push_back(type);
        at += 12 + length;
    }
    return c;
}

// Pixels with runs and smooth stretches as rendered frames have, and noise as photographs have.
std::vector<unsigned char> Pixels(int32_t width, int32_t height, int bitDepth, uint32_t seed) {
    // A fixed seed gives the same pixels on each run, so a failing case can be repeated.
    std::mt19937 random(seed);
    const size_t samples = static_cast<size_t>(width) * height * 4;
    std::vector<unsigned char> bytes(samples * (bitDepth / 8));
    for (size_t i = 0; i < samples; ++i) {
        // Of every seven pixels the first three take the ramp and the other four take random
        // draws. At 8 bits the ramp begins 0, 37, 74, 111 and wraps at 256: sample 7 is 259,
        // stored as 3.
        const uint32_t v = (i / 4) % 7 < 3 ? static_cast<uint32_t>(i * 37) : random();
        if (bitDepth == 8) {
            bytes[i] = static_cast<unsigned char>(v);
        } else {
            // Samples keep the machine's own byte order. The read-back test compares raw bytes
            // with the decoder's 16-bit samples, so both sides must hold them alike.
            const uint16_t s = static_cast<uint16_t>(v);
            std::memcpy(&bytes[2 * i], &s, 2);
        }
    }
    return bytes;
}

// libpng itself, not the reader's direct path.
FileImage ReadByLibpng(const std::vector<unsigned char>& file, const std::string& name) {
    // ScreenPng needs somewhere to put the colour information; these tests compare only size,
    // depth and samples, so it is dropped.
    ColorInfo color;
    return DecodePngWithLibpng(ScreenPng(file.data(), file.size(), name, &color), name);
}

struct WriteCase {
    const char* name;
    int32_t width, height;
    int bitDepth;
    PngFilter filter;
    int level;
    int32_t bandRows, threads;  // 0: the writer's choice
    // The last two fields have defaults, so table rows for plain zlib with run-length matching can
    // stop at threads.
    int strategy = Z_RLE;
    PngDeflater deflater = PngDeflater::Zlib;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class PngWriterTest : public testing::TestWithParam<WriteCase> {};

TEST_P(PngWriterTest, ReadsBackAsWritten) {
    const WriteCase& c = GetParam();
    const std::vector<unsigned char> pixels = Pixels(c.width, c.height, c.bitDepth, 7);
    PngWriteOptions options;
    options.filter = c.filter;
    options.level = c.level;
    options.bandRows = c.bandRows;
    options.threads = c.threads;
    options.strategy = c.strategy;
    options.deflater = c.deflater;
    // Four channels of one or two bytes. The rows are packed without gaps, so a 16-bit row of 333
    // pixels is 2664 bytes.
    const size_t pixelBytes = c.bitDepth == 16 ? 8 : 4;
    const std::vector<unsigned char> file =
        EncodePng({pixels.data(), c.width, c.height, c.bitDepth, c.width * pixelBytes}, options);

    const FileImage back = ReadByLibpng(file, c.name);
    // These three stop the test on failure because the comparison below reads as many bytes as
    // were written; a smaller decoded image would be read past its end.
    ASSERT_EQ(back.width, c.width);
    ASSERT_EQ(back.height, c.height);
    ASSERT_EQ(back.bitDepth, c.bitDepth);
    const unsigned char* read = c.bitDepth == 16 ? reinterpret_cast<const unsigned char*>(back.pixels16.data())
                                                 : reinterpret_cast<const unsigned char*>(back.pixels8.data());
    // The first differing offset is kept for the message, as it tells the row and channel where
    // the decoded image goes wrong.
    const auto mismatch = std::mismatch(pixels.begin(), pixels.end(), read);
    EXPECT_EQ(mismatch.first, pixels.end()) << "first differing byte " << (mismatch.first - pixels.begin());

    // zlib alone, which checks the Adler-32, inflates the joined IDATs to one byte per row more
    // than the pixels (the filter bytes).
    const Chunks chunks = Walk(file);
    EXPECT_TRUE(chunks.crcsHold);
    EXPECT_EQ(chunks.types.front(), "IHDR");
    EXPECT_EQ(chunks.types.back(), "IEND");
    // One byte more than expected, so a stream that is one byte too long still inflates and shows
    // up in the size check. For 333 by 41 at 8 bits, 54612 pixel bytes and 41 filter bytes make
    // 54653, and the buffer holds 54654.
    uLongf size = static_cast<uLongf>(pixels.size() + c.height + 1);
    std::vector<unsigned char> raw(size);
    ASSERT_EQ(uncompress(raw.data(), &size, chunks.idat.data(), static_cast<uLong>(chunks.idat.size())), Z_OK);
    EXPECT_EQ(size, pixels.size() + static_cast<size_t>(c.height));
    // The two header bytes, read as one big-endian number, must be a multiple of 31: 0x78 0x01 is
    // 30721, or 31 times 991. The first byte is written here as 0x78 instead of being read, so a
    // valid header for a smaller window fails too.
    EXPECT_EQ((0x78u * 256 + chunks.idat[1]) % 31, 0u) << "zlib header check bits";
}

// Rows are filled in by position, so the Isal ones give a strategy of 0 just to reach the
// deflater. The band heights include ones that leave a short last band: 67 rows in tens leave 7,
// and 9 rows in fours leave 1.
INSTANTIATE_TEST_SUITE_P(
    Table, PngWriterTest,
    testing::Values(WriteCase{"OnePixel8", 1, 1, 8, PngFilter::Paeth, 4, 0, 0},
                    WriteCase{"OnePixel16", 1, 1, 16, PngFilter::Adaptive, 9, 0, 0},
                    WriteCase{"OneRowManyThreads", 37, 1, 8, PngFilter::Up, 4, 0, 8},
                    WriteCase{"OneColumnRowBands", 1, 50, 16, PngFilter::Sub, 1, 1, 4},
                    WriteCase{"OddWidthOneBand", 333, 41, 8, PngFilter::Average, 6, 41, 3},
                    WriteCase{"OddWidthBandPerRow", 333, 41, 16, PngFilter::Paeth, 4, 1, 5},
                    WriteCase{"BandsNotDividingHeight", 101, 67, 8, PngFilter::Adaptive, 4, 10, 3},
                    WriteCase{"MoreThreadsThanBands", 64, 9, 8, PngFilter::Paeth, 2, 4, 15},
                    WriteCase{"OneThreadManyBands", 64, 40, 16, PngFilter::Up, 4, 3, 1},
                    WriteCase{"Stored", 50, 20, 8, PngFilter::None, 0, 7, 4},
                    WriteCase{"StoredSixteen", 50, 20, 16, PngFilter::Paeth, 0, 0, 0},
                    WriteCase{"LevelNine", 200, 120, 8, PngFilter::Paeth, 9, 16, 0, Z_FILTERED},
                    WriteCase{"FullSearchBands", 301, 90, 16, PngFilter::Adaptive, 4, 7, 4, Z_FILTERED},
                    WriteCase{"HuffmanOnlyBands", 129, 33, 8, PngFilter::Sub, 1, 5, 3, Z_HUFFMAN_ONLY},
                    WriteCase{"StoredFullSearch", 50, 20, 8, PngFilter::Up, 0, 6, 2, Z_FILTERED},
                    WriteCase{"ChosenBandsLarge8", 1500, 400, 8, PngFilter::Paeth, 4, 0, 0},
                    WriteCase{"ChosenBandsLarge16", 1100, 300, 16, PngFilter::Paeth, 1, 0, 0},
                    WriteCase{"IsalOnePixel16", 1, 1, 16, PngFilter::Paeth, 1, 0, 0, 0, PngDeflater::Isal},
                    WriteCase{"IsalBandPerRow", 333, 41, 8, PngFilter::Paeth, 1, 1, 5, 0, PngDeflater::Isal},
                    WriteCase{"IsalLevelZero", 50, 20, 16, PngFilter::None, 0, 7, 4, 0, PngDeflater::Isal},
                    WriteCase{"IsalLevelTwoOneBand", 200, 120, 8, PngFilter::Sub, 2, 120, 1, 0, PngDeflater::Isal},
                    WriteCase{"IsalLevelThreeBands", 301, 90, 16, PngFilter::Adaptive, 3, 7, 4, 0, PngDeflater::Isal},
                    WriteCase{"IsalLevelPastThree", 64, 40, 16, PngFilter::Up, 9, 3, 2, 0, PngDeflater::Isal},
                    WriteCase{"ByDepthLarge8", 1500, 400, 8, PngFilter::Paeth, 1, 0, 0, Z_RLE, PngDeflater::IsalFor16Bit},
                    WriteCase{"ByDepthLarge16", 1100, 300, 16, PngFilter::Paeth, 1, 0, 0, Z_RLE,
                              PngDeflater::IsalFor16Bit}),
    test::NameOf());

// Padded rows: only each row's pixels are written.
TEST(PngWriter, RowsApartMoreThanTheirPixels) {
    const int32_t width = 5, height = 4;
    // 20 bytes of pixels and 12 of padding make rows 32 bytes apart.
    const size_t rowBytes = width * 4 + 12;
    // The padding holds 0xEE, so a writer that took rows as packed would put those bytes into the
    // picture and fail the comparison.
    std::vector<unsigned char> padded(rowBytes * height, 0xEE);
    const std::vector<unsigned char> pixels = Pixels(width, height, 8, 3);
    for (int32_t y = 0; y < height; ++y) std::memcpy(&padded[y * rowBytes], &pixels[y * width * 4], width * 4);
    PngWriteOptions options;
    options.bandRows = 1;
    const std::vector<unsigned char> file = EncodePng({padded.data(), width, height, 8, rowBytes}, options);
    const FileImage back = ReadByLibpng(file, "padded");
    EXPECT_EQ(std::memcmp(back.pixels8.data(), pixels.data(), pixels.size()), 0);
}

// The bands follow from the image, not the threads: every thread count writes the same bytes.
TEST(PngWriter, SameBytesWhateverTheThreads) {
    const std::vector<unsigned char> pixels = Pixels(700, 300, 16, 11);
    const PngPixels image{pixels.data(), 700, 300, 16, 700 * 8};
    // Each deflater is held to its own single-threaded result, since two deflaters need not give
    // the same bytes for the same pixels.
    for (const PngDeflater deflater : {PngDeflater::Zlib, PngDeflater::Isal}) {
        PngWriteOptions one;
        one.threads = 1;
        one.deflater = deflater;
        const std::vector<unsigned char> expected = EncodePng(image, one);
        for (const int32_t threads : {2, 7, 64}) {
            // Copied from the reference options, so the thread count is the only thing that can
            // make the bytes differ.
            PngWriteOptions o = one;
            o.threads = threads;
            EXPECT_EQ(EncodePng(image, o), expected) << threads << " threads";
        }
    }
}

// When ok is false the fields after it are not looked at, and the table just fills them with
// zeros.
struct CompressionCase {
    const char* text;
    bool ok;
    int level;
    PngFilter filter;
    int strategy;
    PngDeflater deflater = PngDeflater::Zlib;
};

TEST(PngWriter, CompressionNames) {
    // Expected values taken from a fresh options object let the "default" row follow any change to
    // the defaults.
    const PngWriteOptions defaults;
    for (const CompressionCase& c :
         {CompressionCase{"fast", true, defaults.level, PngFilter::Up, Z_RLE, PngDeflater::Isal},
          CompressionCase{"default", true, defaults.level, defaults.filter, defaults.strategy, defaults.deflater},
          CompressionCase{"small", true, 9, PngFilter::Adaptive, Z_FILTERED},
          CompressionCase{"0", true, 0, PngFilter::Paeth, Z_FILTERED},
          CompressionCase{"9", true, 9, PngFilter::Paeth, Z_FILTERED}, CompressionCase{"10", false, 0, {}, 0},
          CompressionCase{"", false, 0, {}, 0}, CompressionCase{"Fast", false, 0, {}, 0},
          CompressionCase{"-1", false, 0, {}, 0}, CompressionCase{" 4", false, 0, {}, 0}}) {
        SCOPED_TRACE(c.text);
        PngWriteOptions o;
        // A value set beforehand, to show that parsing leaves the thread count alone.
        o.threads = 3;
        ASSERT_EQ(ParseCompression(c.text, &o), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(o.level, c.level);
        EXPECT_EQ(o.filter, c.filter);
        EXPECT_EQ(o.strategy, c.strategy);
        EXPECT_EQ(o.deflater, c.deflater);
        EXPECT_EQ(o.threads, 3) << "only the deflater, level, filter and strategy are set";
    }
}

// Smaller settings give files no larger on content that compresses.
TEST(PngWriter, SmallIsNoLargerThanFast) {
    std::vector<unsigned char> pixels(300 * 200 * 4);
    // The value rises by one every three columns, from 0 to 99, and the channels sit 9 apart, so
    // the largest is 99 + 27 = 126 and nothing wraps. All rows are alike, which gives filters and
    // matching much to gain.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i / 4) % 300 / 3 + (i % 4) * 9);
    PngWriteOptions fast, small;
    ASSERT_TRUE(ParseCompression("fast", &fast));
    ASSERT_TRUE(ParseCompression("small", &small));
    const PngPixels image{pixels.data(), 300, 200, 8, 300 * 4};
    EXPECT_LE(EncodePng(image, small).size(), EncodePng(image, fast).size());
}

// Owns a fresh directory for one test and deletes it with its contents at the end of the scope,
// also when an ASSERT returns early.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the unique name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/png_writer_testXXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& file) const { return path_ + "/" + file; }
    // Gives bare names in whatever order the file system lists them; a test expecting several
    // files would have to sort them.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename());
        return names;
    }

private:
    std::string path_;
};

// Stream buffer iterators take the bytes as they are, whitespace included. A file that cannot be
// opened gives an empty vector.
std::vector<unsigned char> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file replaced keeps its permissions and is the encoded bytes; a failed write leaves the old file
// and no temporary one.
TEST(PngWriter, FileReplacedWholeOrNotAtAll) {
    TempDir dir;
    const std::string path = dir / "out.png";
    { std::ofstream(path) << "old"; }
    // Set by chmod, which the umask does not affect. 0640 is neither the usual 0644 of a new file
    // nor the 0600 of a mkstemp one, so a replacement that did not carry the mode over would show.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::vector<unsigned char> pixels = Pixels(9, 7, 16, 5);
    const PngPixels image{pixels.data(), 9, 7, 16, 9 * 8};
    WritePngFile(path, image);
    EXPECT_EQ(Slurp(path), EncodePng(image));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Zero width makes the write fail over the image itself, while the missing directory below
    // makes it fail over the path.
    const PngPixels empty{pixels.data(), 0, 7, 16, 0};
    EXPECT_THROW(WritePngFile(path, empty), PngError);
    EXPECT_THROW(WritePngFile(dir / "missing/out.png", image), PngError);
    EXPECT_EQ(Slurp(path), EncodePng(image));
    // Looked at after both failures, so a temporary file left in the directory by any of the three
    // writes would appear as a second name.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.png"});
}

}  // namespace
}  // namespace tressa::imageio
