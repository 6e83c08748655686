// The direct PNG decoder against libpng on the same streams: every kind of file it takes, each
// filter type and rows of mixed filters, pixels of 1 to 8 bytes, the image data cut into chunks
// anyhow; and the streams it leaves to libpng, which then reads them as it did before (the same
// pixels, or the same error).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "case_name.h"
#include "file_screening.h"
#include "image_reader.h"
#include "png_decoder.h"
#include "render_scale.h"

namespace tressa::imageio {
namespace {

using Bytes = std::vector<unsigned char>;

void Put32(unsigned char* to, uint32_t v) {
    for (int i = 0; i < 4; ++i) to[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

Bytes Chunk(const char* type, const Bytes& data) {
    Bytes chunk(data.size() + 12);
    Put32(chunk.data(), static_cast<uint32_t>(data.size()));
    std::copy(type, type + 4, chunk.begin() + 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    Put32(chunk.data() + 8 + data.size(), static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4))));
    return chunk;
}

struct Picture {
    uint32_t width = 0, height = 0;
    int depth = 8, colorType = 6;
    int interlace = 0;
    std::vector<Bytes> rows;  // unfiltered samples as the file holds them

    size_t Bpp() const {
        const size_t channels = colorType == 0 ? 1 : colorType == 4 ? 2 : colorType == 2 ? 3 : 4;
        return channels * static_cast<size_t>(depth / 8);
    }
};

Picture EmptyPicture(uint32_t width, uint32_t height, int depth, int colorType) {
    Picture p;
    p.width = width;
    p.height = height;
    p.depth = depth;
    p.colorType = colorType;
    return p;
}

Picture RandomPicture(uint32_t width, uint32_t height, int depth, int colorType, uint32_t seed) {
    Picture p = EmptyPicture(width, height, depth, colorType);
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < height; ++y) {
        Bytes row(width * p.Bpp());
        // Runs of equal bytes among noise, so that the predictors differ from one another.
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i % 5 < 2 ? y * 3 : random());
        p.rows.push_back(row);
    }
    return p;
}

// The encoder's side: row y filtered by filters[y % size], each filter byte first.
Bytes FilteredRows(const Picture& p, const std::vector<int>& filters) {
    const size_t bpp = p.Bpp();
    Bytes out;
    for (size_t y = 0; y < p.rows.size(); ++y) {
        const Bytes& cur = p.rows[y];
        const Bytes above = y > 0 ? p.rows[y - 1] : Bytes(cur.size(), 0);
        const int filter = filters[y % filters.size()];
        out.push_back(static_cast<unsigned char>(filter));
        for (size_t i = 0; i < cur.size(); ++i) {
            const int a = i >= bpp ? cur[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            if (filter == 1) predicted = a;
            if (filter == 2) predicted = b;
            if (filter == 3) predicted = (a + b) / 2;
            if (filter == 4) {
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            out.push_back(static_cast<unsigned char>(cur[i] - predicted));
        }
    }
    return out;
}

Bytes Deflate(const Bytes& raw, int level = 6, int windowBits = 15) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, static_cast<uLong>(raw.size())));
    z.next_in = const_cast<unsigned char*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes Header(const Picture& p) {
    Bytes h(13, 0);
    Put32(h.data(), p.width);
    Put32(h.data() + 4, p.height);
    h[8] = static_cast<unsigned char>(p.depth);
    h[9] = static_cast<unsigned char>(p.colorType);
    h[12] = static_cast<unsigned char>(p.interlace);
    return h;
}

// The file: IHDR, `before` (whole chunks), the stream in IDAT chunks of `pieces` bytes (the rest in
// the last), IEND.
Bytes PngFile(const Picture& p, const Bytes& stream, const std::vector<size_t>& pieces = {},
              const Bytes& before = {}) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const Bytes ihdr = Chunk("IHDR", Header(p));
    file.insert(file.end(), ihdr.begin(), ihdr.end());
    file.insert(file.end(), before.begin(), before.end());
    size_t at = 0;
    for (const size_t piece : pieces) {
        const Bytes idat = Chunk("IDAT", Bytes(stream.begin() + at, stream.begin() + at + piece));
        file.insert(file.end(), idat.begin(), idat.end());
        at += piece;
    }
    const Bytes last = Chunk("IDAT", Bytes(stream.begin() + at, stream.end()));
    const Bytes end = Chunk("IEND", {});
    file.insert(file.end(), last.begin(), last.end());
    file.insert(file.end(), end.begin(), end.end());
    return file;
}

std::vector<ByteSpan> Screened(const Bytes& file) {
    ColorInfo color;
    return ScreenPng(file.data(), file.size(), "test.png", &color);
}

// What reading gives: the pixels or the message.
struct Outcome {
    std::optional<FileImage> image;
    std::string error;
};

Outcome Read(const std::function<FileImage()>& read) {
    Outcome o;
    try {
        o.image = read();
    } catch (const ImageError& e) {
        o.error = e.what();
    }
    return o;
}

void ExpectSame(const Outcome& got, const Outcome& want) {
    ASSERT_EQ(got.error, want.error);
    ASSERT_EQ(got.image.has_value(), want.image.has_value());
    if (!got.image) return;
    const FileImage &a = *got.image, &b = *want.image;
    EXPECT_EQ(std::tie(a.width, a.height, a.bitDepth, a.fileBits, a.format),
              std::tie(b.width, b.height, b.bitDepth, b.fileBits, b.format));
    ASSERT_EQ(a.pixels8.size(), b.pixels8.size());
    ASSERT_EQ(a.pixels16.size(), b.pixels16.size());
    for (size_t i = 0; i < a.pixels8.size(); ++i) {
        const Pixel8 &p = a.pixels8[i], &q = b.pixels8[i];
        ASSERT_EQ(std::tie(p.alpha, p.red, p.green, p.blue), std::tie(q.alpha, q.red, q.green, q.blue)) << "pixel " << i;
    }
    for (size_t i = 0; i < a.pixels16.size(); ++i) {
        const FilePixel16 &p = a.pixels16[i], &q = b.pixels16[i];
        ASSERT_EQ(std::tie(p.alpha, p.red, p.green, p.blue), std::tie(q.alpha, q.red, q.green, q.blue)) << "pixel " << i;
    }
}

Outcome ByLibpng(const Bytes& file) {
    return Read([&] { return DecodePngWithLibpng(Screened(file), "test.png"); });
}

// ---- the files the direct path takes ----

// Inflating on a second thread, and on the caller's alone (a run held to one thread).
constexpr int32_t kThreadCounts[] = {0, 1};

using Kind = std::tuple<int, int>;  // colour type, depth
using DirectCase = std::tuple<Kind, std::vector<int>, uint32_t>;  // kind, filters by row, width

class DirectDecode : public testing::TestWithParam<DirectCase> {};

// The picture filtered by `filters` row by row: the direct path takes it and gives libpng's pixels.
void ExpectDirectAsLibpng(const Picture& p, const std::vector<int>& filters) {
    const Bytes file = PngFile(p, Deflate(FilteredRows(p, filters)));
    for (const int32_t threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        const std::optional<FileImage> direct = DecodePngDirect(Screened(file), threads);
        ASSERT_TRUE(direct.has_value());
        ExpectSame({direct, ""}, ByLibpng(file));
    }
}

TEST_P(DirectDecode, GivesLibpngsPixels) {
    const auto& [kind, filters, width] = GetParam();
    ExpectDirectAsLibpng(RandomPicture(width, 6, std::get<1>(kind), std::get<0>(kind), width * 31 + filters[0]), filters);
}

// The parts joined: Rgba16_Paeth_Width67, and EveryFilter for the row of all five.
std::string DirectCaseName(const testing::TestParamInfo<DirectCase>& info) {
    const auto& [kind, filters, width] = info.param;
    const char* types[] = {"Grey", "", "Rgb", "", "GreyAlpha", "", "Rgba"};
    const char* rows[] = {"None", "Sub", "Up", "Average", "Paeth"};
    return types[std::get<0>(kind)] + std::to_string(std::get<1>(kind)) + "_" +
           (filters.size() == 1 ? rows[filters[0]] : "EveryFilter") + "_Width" + std::to_string(width);
}

// Widths of one pixel, of one short of and one past the vector code's 16 bytes of slack, and wide.
INSTANTIATE_TEST_SUITE_P(
    KindsAndFilters, DirectDecode,
    testing::Combine(testing::Values(Kind{0, 8}, Kind{4, 8}, Kind{2, 8}, Kind{6, 8}, Kind{0, 16}, Kind{4, 16},
                                     Kind{2, 16}, Kind{6, 16}),
                     testing::Values(std::vector<int>{0}, std::vector<int>{1}, std::vector<int>{2},
                                     std::vector<int>{3}, std::vector<int>{4}, std::vector<int>{4, 3, 2, 1, 0}),
                     testing::Values(1u, 2u, 3u, 5u, 67u)),
    DirectCaseName);

// Flat areas: runs of transparent zeros, of transparent and of opaque flat colour, and noise,
// each a few pixels to tens long, so that the runs the decoder passes over a block at a time start
// and end anywhere in a block; some rows repeat the one above.
Picture FlatPicture(uint32_t width, uint32_t height, int depth, int colorType, uint32_t seed) {
    Picture p = EmptyPicture(width, height, depth, colorType);
    std::mt19937 random(seed);
    const size_t bpp = p.Bpp(), sample = static_cast<size_t>(depth / 8);
    for (uint32_t y = 0; y < height; ++y) {
        if (y > 0 && random() % 3 == 0) {
            p.rows.push_back(p.rows.back());
            continue;
        }
        Bytes row(width * bpp);
        for (size_t x = 0; x < width;) {
            const size_t run = std::min<size_t>(width - x, 1 + random() % 40);
            const unsigned kind = random() % 4;
            Bytes pixel(bpp, 0);
            for (unsigned char& b : pixel) b = static_cast<unsigned char>(random());
            if (kind == 1 || kind == 2) std::fill(pixel.end() - static_cast<long>(sample), pixel.end(), kind == 1 ? 0 : 255);
            for (size_t k = 0; k < run; ++k, ++x) {
                for (size_t i = 0; i < bpp; ++i) {
                    row[x * bpp + i] = kind == 0 ? 0 : kind == 3 ? static_cast<unsigned char>(random()) : pixel[i];
                }
            }
        }
        p.rows.push_back(row);
    }
    return p;
}

class DirectDecodeFlat : public testing::TestWithParam<DirectCase> {};

TEST_P(DirectDecodeFlat, GivesLibpngsPixels) {
    const auto& [kind, filters, width] = GetParam();
    ExpectDirectAsLibpng(FlatPicture(width, 40, std::get<1>(kind), std::get<0>(kind), width * 7 + filters[0]), filters);
}

// Pixels of 4 and 8 bytes, which the decoder passes over in blocks, and of 2 and 6, which it
// does not; widths under one block, of a few blocks with a part left, and wide.
INSTANTIATE_TEST_SUITE_P(
    KindsAndFilters, DirectDecodeFlat,
    testing::Combine(testing::Values(Kind{6, 8}, Kind{6, 16}, Kind{4, 16}, Kind{4, 8}, Kind{2, 16}),
                     testing::Values(std::vector<int>{1}, std::vector<int>{3}, std::vector<int>{4},
                                     std::vector<int>{4, 3, 2, 1, 0}),
                     testing::Values(3u, 37u, 300u)),
    DirectCaseName);

// ---- straight into the render's image ----

// The file's samples by libpng, each through the render's rule for its depth: what the front end's
// conversion made of them after decoding.
std::vector<Pixel16> AtDepthByLibpng(const Bytes& file, bool sixteenBit) {
    const FileImage samples = DecodePngWithLibpng(Screened(file), "test.png");
    std::vector<Pixel16> out;  // 8-bit renders widened to 16-bit lanes for comparing
    const auto add = [&](auto convert, const auto& pixels) {
        for (const auto& p : pixels) out.push_back({convert(p.alpha), convert(p.red), convert(p.green), convert(p.blue)});
    };
    if (samples.bitDepth == 8) {
        if (sixteenBit) add([](uint8_t v) { return File8ToRender16(v); }, samples.pixels8);
        else add([](uint8_t v) { return uint16_t{v}; }, samples.pixels8);
    } else {
        if (sixteenBit) add([](uint16_t v) { return File16ToRender16(v); }, samples.pixels16);
        else add([](uint16_t v) { return uint16_t{File16ToRender8(v)}; }, samples.pixels16);
    }
    return out;
}

struct TargetRoom {
    explicit TargetRoom(bool deep) : sixteenBit(deep) {}
    bool sixteenBit;
    std::vector<unsigned char> bytes;
    int32_t width = 0, height = 0;
};

void* MakeRoom(void* context, int32_t width, int32_t height, bool sixteenBit) {
    TargetRoom& room = *static_cast<TargetRoom*>(context);
    room.sixteenBit = sixteenBit;
    room.bytes.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * (room.sixteenBit ? 8 : 4), 0xA5);
    room.width = width;
    room.height = height;
    return room.bytes.data();
}

std::vector<Pixel16> RoomPixels(const TargetRoom& room) {
    std::vector<Pixel16> out(static_cast<size_t>(room.width) * static_cast<size_t>(room.height));
    for (size_t i = 0; i < out.size(); ++i) {
        if (room.sixteenBit) {
            std::memcpy(&out[i], room.bytes.data() + 8 * i, 8);
        } else {
            const unsigned char* p = room.bytes.data() + 4 * i;
            out[i] = {p[0], p[1], p[2], p[3]};
        }
    }
    return out;
}

void ExpectSamePixels(const std::vector<Pixel16>& got, const std::vector<Pixel16>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const Pixel16 &p = got[i], &q = want[i];
        ASSERT_EQ(std::tie(p.alpha, p.red, p.green, p.blue), std::tie(q.alpha, q.red, q.green, q.blue)) << "pixel " << i;
    }
}

// Every 16-bit value once, in the first channel of 256 x 256 pixels, and noise in the rest.
Picture EveryValue16(int colorType) {
    Picture p = RandomPicture(256, 256, 16, colorType, 5);
    for (uint32_t y = 0; y < 256; ++y) {
        for (uint32_t x = 0; x < 256; ++x) {
            p.rows[y][x * p.Bpp()] = static_cast<unsigned char>(y);
            p.rows[y][x * p.Bpp() + 1] = static_cast<unsigned char>(x);
        }
    }
    return p;
}

using TargetCase = std::tuple<Kind, bool>;  // kind, 16-bit render

class DirectToRenderDepth : public testing::TestWithParam<TargetCase> {};

TEST_P(DirectToRenderDepth, GivesLibpngsPixelsConverted) {
    const auto& [kind, sixteenBit] = GetParam();
    const auto [colorType, depth] = kind;
    const Picture p = depth == 16 ? EveryValue16(colorType) : RandomPicture(67, 9, depth, colorType, 11);
    const Bytes file = PngFile(p, Deflate(FilteredRows(p, {4, 3, 2, 1, 0})));
    const std::vector<Pixel16> want = AtDepthByLibpng(file, sixteenBit);
    for (const int32_t threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        TargetRoom room(!sixteenBit);
        const RenderDepthTarget target{sixteenBit ? 16 : 8, &room, MakeRoom};
        const FileImage image = ReadImageMemory(file.data(), file.size(), "test.png", threads, &target);
        ASSERT_TRUE(image.atRenderDepth);
        EXPECT_TRUE(image.pixels8.empty() && image.pixels16.empty());
        EXPECT_EQ(std::tie(image.width, image.height, image.fileBits), std::tie(room.width, room.height, depth));
        EXPECT_EQ(room.sixteenBit, sixteenBit);
        ExpectSamePixels(RoomPixels(room), want);
    }
    // Depth 0: the file's, 16 bits for a 16-bit file.
    TargetRoom room(false);
    const RenderDepthTarget fileDepth{0, &room, MakeRoom};
    ASSERT_TRUE(ReadImageMemory(file.data(), file.size(), "test.png", 0, &fileDepth).atRenderDepth);
    EXPECT_EQ(room.sixteenBit, depth == 16);
}

std::string TargetCaseName(const testing::TestParamInfo<TargetCase>& info) {
    const auto& [kind, sixteenBit] = info.param;
    const char* types[] = {"Grey", "", "Rgb", "", "GreyAlpha", "", "Rgba"};
    return types[std::get<0>(kind)] + std::to_string(std::get<1>(kind)) + (sixteenBit ? "_To16" : "_To8");
}

INSTANTIATE_TEST_SUITE_P(KindsAndDepths, DirectToRenderDepth,
                         testing::Combine(testing::Values(Kind{0, 8}, Kind{4, 8}, Kind{2, 8}, Kind{6, 8}, Kind{0, 16},
                                                          Kind{4, 16}, Kind{2, 16}, Kind{6, 16}),
                                          testing::Bool()),
                         TargetCaseName);

// A file the direct path leaves to libpng keeps its samples, the target untouched, for the front
// end to convert; so does one whose stream it doubts only after its first rows.
TEST(DirectToRenderDepthLeft, GivesTheFilesSamples) {
    Picture interlaced = RandomPicture(5, 4, 8, 6, 2);
    interlaced.interlace = 1;
    const Picture p = RandomPicture(40, 30, 8, 6, 4);
    Bytes badEnd = PngFile(p, Deflate(FilteredRows(p, {1})));
    badEnd[badEnd.size() - 14] ^= 1;  // the last IDAT chunk's CRC
    for (const Bytes& file : {PngFile(interlaced, Deflate(FilteredRows(interlaced, {0}))), badEnd}) {
        TargetRoom room(true);
        const RenderDepthTarget target{16, &room, MakeRoom};
        const Outcome got = Read([&] { return ReadImageMemory(file.data(), file.size(), "test.png", 0, &target); });
        const Outcome want = ByLibpng(file);
        ExpectSame(got, want);
        if (got.image) {
            EXPECT_FALSE(got.image->atRenderDepth);
        }
    }
}

// The stream cut into chunks anyhow, empty ones among them, a text chunk among them (screened out),
// stored blocks: read whole through the reader, as libpng reads it.
struct SplitCase {
    const char* name;
    std::vector<size_t> pieces;
    int level;
    bool textAmongThem;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// The zlib header whole in the first chunk (the direct path reads it there), then a byte a chunk.
std::vector<size_t> OneBytePieces() {
    std::vector<size_t> pieces(300, 1);
    pieces[0] = 2;
    return pieces;
}

class SplitStream : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStream, ReadsAsLibpngReadsIt) {
    const SplitCase& c = GetParam();
    const Picture p = RandomPicture(9, 40, 16, 6, 7);
    const Bytes stream = Deflate(FilteredRows(p, {4, 1, 3}), c.level);
    Bytes file = PngFile(p, stream, c.pieces);
    if (c.textAmongThem) {
        const Bytes text = Chunk("tEXt", {'a', 0, 'b'});
        const size_t afterFirstIdat = 8 + 25 + 12 + c.pieces.at(0);
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(afterFirstIdat), text.begin(), text.end());
    }
    for (const int32_t threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(DecodePngDirect(Screened(file), threads).has_value());
        ExpectSame(Read([&] { return ReadImageMemory(file.data(), file.size(), "test.png", threads); }), ByLibpng(file));
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, SplitStream,
                         testing::Values(SplitCase{"OneBytePieces", OneBytePieces(), 6, false},
                                         SplitCase{"EmptyChunksBetween", {2, 0, 0, 100, 0, 7}, 6, false},
                                         SplitCase{"TextAmongThem", {50, 50}, 6, true},
                                         SplitCase{"StoredBlocks", {1000}, 0, false}),
                         test::NameOf());

// ---- the streams left to libpng ----

struct LeftCase {
    const char* name;
    std::function<Bytes()> file;
};
void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }

Picture Small() { return RandomPicture(4, 3, 8, 2, 3); }

Bytes SmallStream() { return Deflate(FilteredRows(Small(), {4, 1, 2})); }

// The file with byte `at` of the first IDAT chunk's data changed and its CRC made right again.
Bytes WithStreamByte(size_t at, unsigned char value) {
    Bytes stream = SmallStream();
    stream.at(at) = value;
    return PngFile(Small(), stream);
}

std::vector<LeftCase> LeftCases() {
    return {
        {"BadCrc",
         [] {
             Bytes file = PngFile(Small(), SmallStream());
             file[8 + 25 + 8 + 3] ^= 0x40;  // a byte of the IDAT data, its CRC not mended
             return file;
         }},
        {"BadChecksum", [] { return WithStreamByte(SmallStream().size() - 1, static_cast<unsigned char>(SmallStream().back() ^ 1)); }},
        {"DataLeftOver",
         [] {
             Bytes stream = SmallStream();
             stream.insert(stream.end(), {1, 2, 3});
             return PngFile(Small(), stream);
         }},
        {"ChunkAfterTheStream",
         [] {
             Bytes stream = SmallStream();
             const size_t size = stream.size();
             stream.insert(stream.end(), {1, 2, 3});
             return PngFile(Small(), stream, {size});
         }},
        {"RowsMissing",
         [] {
             Picture fewer = Small();
             fewer.rows.pop_back();
             return PngFile(Small(), Deflate(FilteredRows(fewer, {0})));
         }},
        {"FilterTypeFive",
         [] {
             Bytes raw = FilteredRows(Small(), {0});
             raw[0] = 5;
             return PngFile(Small(), Deflate(raw));
         }},
        {"SmallWindow", [] { return PngFile(Small(), Deflate(FilteredRows(Small(), {4}), 6, 9)); }},
        {"Transparency",
         [] {
             const Picture p = Small();
             const Bytes& first = p.rows[0];
             return PngFile(p, SmallStream(), {}, Chunk("tRNS", {0, first[0], 0, first[1], 0, first[2]}));
         }},
        {"SuggestedPalette", [] { return PngFile(Small(), SmallStream(), {}, Chunk("PLTE", {1, 2, 3, 4, 5, 6})); }},
        {"Interlaced",
         [] {
             Picture p = RandomPicture(1, 1, 8, 2, 5);
             p.interlace = 1;  // one pixel: Adam7's first pass alone
             return PngFile(p, Deflate(FilteredRows(p, {0})));
         }},
        {"Palette",
         [] {
             Picture p = RandomPicture(3, 2, 8, 3, 5);
             for (Bytes& row : p.rows) row = {0, 1, 0};
             return PngFile(p, Deflate(FilteredRows(p, {0})), {}, Chunk("PLTE", {1, 2, 3, 4, 5, 6}));
         }},
    };
}

class LeftToLibpng : public testing::TestWithParam<LeftCase> {};

TEST_P(LeftToLibpng, ReadsAsLibpngReadsIt) {
    const Bytes file = GetParam().file();
    for (const int32_t threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        EXPECT_FALSE(DecodePngDirect(Screened(file), threads).has_value());
        ExpectSame(Read([&] { return ReadImageMemory(file.data(), file.size(), "test.png", threads); }), ByLibpng(file));
    }
}

INSTANTIATE_TEST_SUITE_P(Doubts, LeftToLibpng, testing::ValuesIn(LeftCases()),
                         test::NameOf());

}  // namespace
}  // namespace tressa::imageio
