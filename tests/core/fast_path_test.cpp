// The fast path against the plain definition, on seeded random input: equal to the bit at both
// depths and for any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <random>
#include <thread>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "fixtures.h"
#include "map_softening.h"
#include "tile_ring.h"
#include "worker_pool.h"

namespace tressa {
namespace {

using testing::DefaultSettingValues;
using testing::FirstDifference;
using testing::Raw;

// One thread, odd counts that rarely divide the work evenly, and 64, which is more than several
// images below have rows, so a split has to cope with threads that get nothing to do.
const int32_t kThreadCounts[] = {1, 2, 3, 7, 16, 64};

// Set by the test just before RenderFrame and read on whichever thread calls the math, hence
// atomic.
std::atomic<std::thread::id> g_renderThread;
// Calls from other threads are counted here and asserted after the render has returned, on the
// test's own thread.
std::atomic<int> g_callsElsewhere{0};
void Checked() {
    if (std::this_thread::get_id() != g_renderThread.load()) ++g_callsElsewhere;
}

// The map is an 8-bit image whose four-byte pixels each hold one float. The generator comes by
// reference, so successive maps differ while the whole sequence follows from the seed. Padding
// bytes hold 0x4D, and as the tests compare Bytes(), a stray write into them counts as a
// difference.
OwnedImage RandomMap(std::mt19937& rng, int32_t w, int32_t h, int32_t padding) {
    OwnedImage map(w, h, false, padding, 0x4D);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) map.Row<float>(y)[x] = value(rng);
    return map;
}

// Every test below that takes a level runs once for each; a level the processor lacks is skipped.
class FastPathLevelTest : public ::testing::TestWithParam<SimdLevel> {
protected:
    // The macro returns from SetUp with a skip, and gtest then leaves out the test's body, so the
    // bodies can pass GetParam() on without asking again.
    void SetUp() override { TRESSA_SKIP_UNLESS_RUNS(GetParam()); }
};

TEST_P(FastPathLevelTest, SofteningEqualsThePlainPasses) {
    std::mt19937 rng(7);
    struct Case {
        int32_t w, h;
        double rx, ry;
    };
    // Radii far beyond the image (1000 over 33 columns), below one pixel (0.5) or zero on one
    // axis, and images a single pixel wide or high, are the inputs where the handling of edges
    // counts most.
    const Case cases[] = {{300, 40, 25, 25}, {40, 300, 25, 3.5}, {1, 9, 4, 4},   {9, 1, 4, 4},
                          {77, 61, 0.5, 60}, {130, 17, 250, 0}, {33, 35, 1000, 1}, {64, 64, 2, 2},
                          {20, 70, 30, 2},   {70, 40, 30, 1},   {2000, 33, 400, 0}, {45, 700, 2, 120}};
    for (const Case& c : cases) {
        // Twelve bytes of padding are three floats, so the stride differs from the width and code
        // that mixes up the two gives other pixels.
        const OwnedImage original = RandomMap(rng, c.w, c.h, 12);
        OwnedImage plain = original;
        MemoryServices services;
        const ScratchAllocator scratch = services.Bind().scratch;
        // Softening works in place and the plain form takes no thread count, so one plain result
        // serves for all the pools below.
        SoftenMap(c.rx, c.ry, plain.World(), scratch);
        for (int32_t threads : kThreadCounts) {
            OwnedImage fast = original;
            WorkerPool pool(threads);
            SoftenMapFast(c.rx, c.ry, fast.World(), scratch, pool, GetParam());
            ASSERT_EQ(fast.Bytes(), plain.Bytes()) << c.w << "x" << c.h << " r " << c.rx << "," << c.ry << " threads "
                                               << threads;
        }
        // Checked after the last pool: the plain run and the fast ones together must have handed
        // back all the scratch they took.
        EXPECT_EQ(services.ScratchOutstanding(), 0);
    }
}

// Where the rows start within a cache line decides which columns go side by side.
TEST_P(FastPathLevelTest, SofteningEqualsThePlainPassesWhereverTheRowsStart) {
    std::mt19937 rng(11);
    const OwnedImage original = RandomMap(rng, 96, 150, 0);  // rows of whole cache lines
    // A 64-byte line holds 16 floats, so the 16 offsets put the row start at each float position
    // within a line, wherever the allocation itself begins.
    for (int32_t offset = 0; offset < 16; ++offset) {
        const auto view = [offset](OwnedImage& image) {
            ImageWorld world = image.World();
            // The stride stays that of the 96 columns, 384 bytes or six lines, so all rows share
            // one offset. At the largest offset the view covers columns 15 to 91, still inside the
            // row.
            world.pixels = image.Row<float>(0) + offset;
            world.width = 77;
            return world;
        };
        OwnedImage plain = original, fast = original;
        MemoryServices services;
        SoftenMap(6, 12, view(plain), services.Bind().scratch);
        WorkerPool pool(3);
        SoftenMapFast(6, 12, view(fast), services.Bind().scratch, pool, GetParam());
        // Whole images are compared, so the columns on either side of the view have to match as
        // well.
        ASSERT_EQ(fast.Bytes(), plain.Bytes()) << "offset " << offset;
    }
}

TEST(FastPathTest, SofteningWithoutRoomForLanesRunsPlainly) {
    std::mt19937 rng(3);
    const OwnedImage original = RandomMap(rng, 90, 50, 0);
    OwnedImage plain = original, fast = original;
    // Two sets of services, so that the count leading to the failure in b starts with the fast run
    // and the plain run cannot use it up.
    MemoryServices a, b;
    SoftenMap(5, 5, plain.World(), a.Bind().scratch);
    b.FailScratchAt(4);  // the lane buffer of the row pass
    WorkerPool pool(4);
    SoftenMapFast(5, 5, fast.World(), b.Bind().scratch, pool);
    // The refused buffer must show neither in the pixels nor in the scratch count: the buffers
    // granted before it have to be given back.
    EXPECT_EQ(fast.Bytes(), plain.Bytes());
    EXPECT_EQ(b.ScratchOutstanding(), 0);
}

// Chunk k of the ring holds segments [k * size, (k + 1) * size) of a recorded list.
template <typename Pixel>
struct RecordedChunks {
    // Held by reference: the list has to outlive this object and stay unchanged for as long as a
    // ring may call Fill.
    const std::vector<std::tuple<StrandSegment, double, Pixel>>& segments;
    int32_t size;
    // Rounds up so that a short last chunk counts: 40000 segments in chunks of 97 give 40096 / 97
    // = 413.
    int64_t Count() const { return (static_cast<int64_t>(segments.size()) + size - 1) / size; }
    // The ring passes back as self the pointer given to its constructor. Fill only reads the
    // shared list and writes to the chunk it is handed, so calls for different chunks may run at
    // the same time.
    static void Fill(void* self, int64_t index, typename TileRing<Pixel>::Chunk& chunk) {
        const RecordedChunks& r = *static_cast<const RecordedChunks*>(self);
        // The last chunk ends with the list: with 40000 segments and a size of 97, chunk 412
        // starts at 39964 and gets 36 segments. The product is 64-bit because index is.
        const std::size_t end = std::min(r.segments.size(), static_cast<std::size_t>((index + 1) * r.size));
        for (std::size_t i = static_cast<std::size_t>(index * r.size); i < end; ++i) {
            const auto& [s, radius, c] = r.segments[i];
            chunk.Add(s, radius, c);
        }
    }
};

// Every coverage over every backdrop at 8 bits: row y of the canvas has alpha y and column x red x,
// and a horizontal band of radius 0.5 along a row covers it with the colour's own alpha and no
// other row. A few colours, the channels apart.
TEST_P(FastPathLevelTest, CompositeEqualsThePlainOneOverEveryBackdrop8) {
    OwnedImage backdrop(256, 256, false);
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            // Blue depends on both coordinates and wraps in the cast: x 10 and y 5 give 375,
            // stored as 119.
            backdrop.Row<Pixel8>(y)[x] = Pixel8{static_cast<uint8_t>(y), static_cast<uint8_t>(x),
                                                static_cast<uint8_t>(255 - x), static_cast<uint8_t>(x * 37 + y)};
        }
    }
    const uint8_t channels[][3] = {{0, 255, 1}, {128, 127, 254}};
    for (const auto& rgb : channels) {
        // With the backdrop's alpha set by row, this loop brings together all 65536 pairs of
        // colour alpha and backdrop alpha for each colour.
        for (int32_t alpha = 0; alpha < 256; ++alpha) {
            const Pixel8 color{static_cast<uint8_t>(alpha), rgb[0], rgb[1], rgb[2]};
            OwnedImage plain = backdrop, fast = backdrop;
            for (int32_t y = 0; y < 256; ++y) {
                // The band runs two pixels past both sides, so its ends lie outside the image and
                // the coverage along the row is even.
                const StrandSegment band{-2.0, double(y), 258.0, double(y)};
                DrawStrandSegment<Pixel8>(band, 0.5, plain.World(), color);
                DrawStrandSegmentFast<Pixel8>(band, 0.5, fast.World(), color, GetParam());
            }
            ASSERT_EQ(FirstDifference(fast, plain), "") << "alpha " << alpha << " colour " << int(rgb[0]);
        }
    }
}

// At 16 bits, values at the edges of the range and above full scale, where the composite's
// 32-bit sums wrap: backdrop alpha by row, red (and green, blue from it) by column.
TEST_P(FastPathLevelTest, CompositeEqualsThePlainOneAtTheEdgesOfTheRange16) {
    // 32768 is full scale at this depth. The neighbours of 16384 and 32768 catch results that are
    // off by one, and the values above 32768 are ones a 16-bit channel can hold although no
    // full-scale image needs them.
    const uint16_t values[] = {0, 1, 2, 255, 16383, 16384, 32767, 32768, 32769, 40000, 65534, 65535};
    constexpr int32_t n = sizeof(values) / sizeof(values[0]);
    OwnedImage backdrop(n, n, true);
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) {
            // Green goes through the list backwards and blue shifts by one entry per row, so
            // channels swapped by mistake would change the picture.
            backdrop.Row<Pixel16>(y)[x] = Pixel16{values[y], values[x], values[n - 1 - x], values[(x + y) % n]};
        }
    }
    for (const uint16_t alpha : values) {
        for (const uint16_t channel : values) {
            // Blue is picked from the list by remainder: channel 40000 leaves 4 when divided by
            // 12, which selects 16383.
            const Pixel16 color{alpha, channel, static_cast<uint16_t>(65535 - channel), values[channel % n]};
            OwnedImage plain = backdrop, fast = backdrop;
            for (int32_t y = 0; y < n; ++y) {
                const StrandSegment band{-2.0, double(y), n + 2.0, double(y)};
                DrawStrandSegment<Pixel16>(band, 0.5, plain.World(), color);
                DrawStrandSegmentFast<Pixel16>(band, 0.5, fast.World(), color, GetParam());
            }
            ASSERT_EQ(FirstDifference(fast, plain), "") << "alpha " << alpha << " channel " << channel;
        }
    }
}

// A box drawn within limits gives each pixel there what the whole draw gives it and leaves every
// other pixel alone, for limits of one to nine columns at either edge of the image and inside it,
// and images too narrow for four lanes.
TEST_P(FastPathLevelTest, LimitedDrawsMatchTheWholeDrawInsideAndTouchNothingOutside) {
    struct Case {
        int32_t width, firstColumn, lastColumn;
    };
    // Both columns are inclusive. The limits 38 to 60 and -5 to 2 reach past the image and have to
    // be clipped: of 38 to 60 only columns 38 and 39 exist at a width of 40.
    const Case cases[] = {{1, 0, 0},   {3, 0, 2},   {4, 0, 3},    {5, 0, 4},    {9, 0, 8},    {9, 3, 5},
                          {9, 6, 8},   {9, 8, 8},   {40, 0, 0},   {40, 0, 3},   {40, 17, 17}, {40, 17, 19},
                          {40, 17, 25}, {40, 36, 39}, {40, 38, 60}, {40, 39, 39}, {40, -5, 2}};
    // One hair enters at the left and leaves at the right of even the widest image, one is nearly
    // vertical, one runs right to left, one sits at the last columns and one crosses from above
    // the image to below it.
    const StrandSegment segments[] = {{-1.5, 2.2, 45.0, 6.8}, {0.3, 0.1, 0.4, 9.0},  {8.7, 1.0, 2.2, 8.5},
                                      {38.6, 3.3, 39.9, 5.1}, {20.0, -3.0, 17.5, 12.0}};
    for (const Case& c : cases) {
        for (const StrandSegment& s : segments) {
            for (const double radius : {0.4, 1.3, 3.0}) {
                OwnedImage whole = testing::TestLayer(c.width, 10, false, 8);
                OwnedImage limited = whole;
                // Kept undrawn, as the expected value for the pixels outside the limits.
                const OwnedImage before = whole;
                const Pixel8 color{200, 10, 120, 250};
                DrawStrandSegment<Pixel8>(s, radius, whole.World(), color);
                // The arguments 2 and 7 are the first and last row, both inclusive like the
                // columns.
                DrawStrandSegmentBox<Pixel8>(s, radius, limited.World(), color, 2, 7, c.firstColumn, c.lastColumn,
                                             GetParam());
                for (int32_t y = 0; y < 10; ++y) {
                    for (int32_t x = 0; x < c.width; ++x) {
                        const bool inside = y >= 2 && y <= 7 && x >= c.firstColumn && x <= c.lastColumn;
                        // With columns 3 to 5 of 9, pixel (4, 3) must equal the whole draw, while
                        // (6, 3) must still hold what the layer had before.
                        const Pixel8 want = (inside ? whole : before).Row<Pixel8>(y)[x];
                        const Pixel8 got = limited.Row<Pixel8>(y)[x];
                        ASSERT_EQ(std::tie(got.alpha, got.red, got.green, got.blue),
                                  std::tie(want.alpha, want.red, want.green, want.blue))
                            << "width " << c.width << " columns " << c.firstColumn << "-" << c.lastColumn << " pixel "
                            << x << "," << y << " radius " << radius << " from " << s.x0 << "," << s.y0;
                    }
                }
                // The row padding too.
                for (int32_t y = 0; y < 10; ++y) {
                    for (int32_t b = c.width * 4; b < limited.World().rowBytes; ++b) {
                        ASSERT_EQ(limited.Row<unsigned char>(y)[b], before.Row<unsigned char>(y)[b]);
                    }
                }
            }
        }
    }
}

// Sizes of one tile and of several tiles across and down; chunks filled on any thread and on the
// caller's only (a host's math), and chunks small enough that the ring goes round many times.
template <typename Pixel>
void BatchedDrawingEqualsDirect(int32_t width, int32_t height, SimdLevel level) {
    // Starts lie up to 20 pixels outside the canvas and steps reach 18 either way, so some hairs
    // miss it entirely, some cross its border and some cross from one tile into another.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> x0(-20.0, width + 20.0), y0(-20.0, height + 20.0), step(-18.0, 18.0),
        radius(0.05, 4.0);
    std::uniform_int_distribution<int> channel(0, DepthTraits<Pixel>::kFullScale);
    const bool deep = sizeof(Pixel) == 8;
    OwnedImage direct(width, height, deep, 8);
    std::vector<std::tuple<StrandSegment, double, Pixel>> segments;
    for (int i = 0; i < 40000; ++i) {
        const double x = x0(rng), y = y0(rng);
        const auto c = [&] { return static_cast<decltype(Pixel::alpha)>(channel(rng)); };
        // The order in which these three arguments are evaluated is unspecified, so another
        // compiler may build another list. That does no harm, because the list is recorded once
        // and all the draws below read the same one.
        segments.emplace_back(StrandSegment{x, y, x + step(rng), y + step(rng)}, radius(rng), Pixel{c(), c(), c(), c()});
    }
    // Compositing depends on order, so this picture is right only for the list drawn from front to
    // back of the vector; the ring has to keep that order in each tile.
    for (const auto& [s, r, c] : segments) DrawStrandSegment<Pixel>(s, r, direct.World(), c);
    const struct {
        int32_t chunkSize;
        bool fillAnywhere;
    } rings[] = {{2048, true}, {2048, false}, {97, true}};
    for (const auto& ring : rings) {
        RecordedChunks<Pixel> chunks{segments, ring.chunkSize};
        for (int32_t threads : kThreadCounts) {
            OwnedImage batched(width, height, deep, 8);
            WorkerPool pool(threads);
            {
                // Declared after the pool and the canvas, so it is destroyed before both, and the
                // inner block ends its life before the pixels are compared.
                TileRing<Pixel> tiles(batched.World(), pool, ring.chunkSize, &RecordedChunks<Pixel>::Fill, &chunks,
                                      chunks.Count(), ring.fillAnywhere, level);
                // Chunks are taken strictly by index: Publish has no index of its own, so each
                // call must follow the wait for the chunk it hands on. Drain comes last, and only
                // then is the canvas read.
                for (int64_t i = 0; i < chunks.Count(); ++i) {
                    tiles.AwaitFilled(i);
                    tiles.Publish();
                }
                tiles.Drain();
            }
            ASSERT_EQ(FirstDifference(batched, direct), "")
                << width << "x" << height << " chunks of " << ring.chunkSize
                << (ring.fillAnywhere ? " filled anywhere" : " filled by the caller") << " threads " << threads;
        }
    }
    // The same level without ring or pool, so that a failure in the drawing itself can be told
    // from one in the batching.
    OwnedImage wide(width, height, deep, 8);
    for (const auto& [s, r, c] : segments) DrawStrandSegmentFast<Pixel>(s, r, wide.World(), c, level);
    ASSERT_EQ(FirstDifference(wide, direct), "") << width << "x" << height << " one at a time";
}

TEST_P(FastPathLevelTest, BatchedDrawingEqualsDirect8) {
    BatchedDrawingEqualsDirect<Pixel8>(50, 40, GetParam());  // one tile: every chunk queues on it
    BatchedDrawingEqualsDirect<Pixel8>(100, 90, GetParam());
    BatchedDrawingEqualsDirect<Pixel8>(700, 75, GetParam());
}
TEST_P(FastPathLevelTest, BatchedDrawingEqualsDirect16) {
    BatchedDrawingEqualsDirect<Pixel16>(100, 90, GetParam());
    BatchedDrawingEqualsDirect<Pixel16>(530, 260, GetParam());
}

// Whole frames over random settings in and out of the declared ranges.
TEST_P(FastPathLevelTest, WholeFramesEqualTheReference) {
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> size(1, 90), pad(0, 3), coin(0, 1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int round = 0; round < 24; ++round) {
        // Separate declarators are evaluated from left to right, so width and height take their
        // random numbers in a fixed order.
        const int32_t w = size(rng), h = size(rng);
        const bool deep = coin(rng) == 1;
        SettingValues p = DefaultSettingValues();
        p.length = Raw(u(rng) * 80);
        p.thickness = Raw(u(rng) * 2.5);
        p.weight = Raw(u(rng) * 8 - 4);
        p.constantMass = coin(rng);
        p.density = Raw(u(rng) * 120);
        p.mapStrength = Raw(u(rng) * 400 - 200);
        // Gives 0 to 9. The extraction tests expect a map of zeros for both 0 and 9, so frames
        // without a usable property are covered too.
        p.mapProperty = static_cast<int32_t>(u(rng) * 10);
        p.mapSoftness = Raw(u(rng) * 60);
        p.addNoise = Raw(u(rng));
        p.colorInheritance = Raw(u(rng));
        p.opacity = Raw(u(rng));
        p.lightHeight = Raw(u(rng) * 200 - 100);
        p.lightDirection = Raw(u(rng) * 720 - 360);
        p.specular = Raw(u(rng) * 150);
        // Set as an integer from 65 to 20064, without Raw, so it is never zero.
        p.roughness = 65 + static_cast<int32_t>(u(rng) * 20000);
        // Each axis is scaled by 1 or 1/2 on its own, which includes frames scaled unevenly.
        const ScaleRational dsx{1, static_cast<uint32_t>(1 + coin(rng))}, dsy{1, static_cast<uint32_t>(1 + coin(rng))};
        // Padding of 0, 4, 8 or 12 bytes; at 16 bits, 4 and 12 are no whole number of eight-byte
        // pixels.
        const OwnedImage input = testing::TestLayer(w, h, deep, pad(rng) * 4);
        // Width and height are swapped, so the layer differs in size from the frame unless that is
        // square.
        const OwnedImage layer = testing::TestLayer(h, w, deep, 4);
        const bool withLayer = coin(rng) == 1;

        const auto render = [&](bool reference, int32_t threads) {
            // Each render gets a fresh copy of the input, so nothing that one render writes there
            // can reach the next. The output starts as 0x21 bytes, which makes pixels left
            // unwritten comparable.
            OwnedImage in = input, out(w, h, deep, 4, 0x21);
            MemoryServices services(withLayer ? &layer.World() : nullptr);
            RenderServices bound = services.Bind();
            bound.referencePath = reference;
            bound.threads = threads;
            bound.simdLevel = GetParam();
            const RenderJob job{dsx, dsy, {1, 1}, p, in.World(), out.World(), bound};
            // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning
            // void and this lambda returns the image.
            EXPECT_EQ(RenderFrame(job), 0);
            return out;
        };
        const OwnedImage reference = render(true, 1);
        for (int32_t threads : {1, 5, 64}) {
            ASSERT_EQ(render(false, threads).Bytes(), reference.Bytes()) << "round " << round << " threads " << threads;
        }
    }
}

TEST(FastPathTest, CancelAtARowKeepsTheHairsOfTheRowsBefore) {
    for (int32_t cancelAt : {2, 3, 6}) {
        const auto render = [&](bool reference, int32_t threads) {
            OwnedImage in = testing::TestLayer(120, 80, false), out(120, 80, false);
            MemoryServices services;
            // Progress call number cancelAt answers 5. RenderFrame has to return that same 5, and
            // the partly drawn image is compared all the same.
            services.FailAt(ServiceKind::Progress, cancelAt, 5);
            RenderServices bound = services.Bind();
            bound.referencePath = reference;
            bound.threads = threads;
            SettingValues p = DefaultSettingValues();
            p.density = Raw(60);
            const RenderJob job{{1, 1}, {1, 1}, {1, 1}, p, in.World(), out.World(), bound};
            EXPECT_EQ(RenderFrame(job), 5);
            return out;
        };
        EXPECT_EQ(render(false, 8).Bytes(), render(true, 1).Bytes()) << cancelAt;
    }
}

// A host's math callbacks come on the render's thread only, however many threads draw.
double CheckedSin(double v) { return Checked(), std::sin(v); }
// The comma runs Checked first and then yields the library's own result, so the counting leaves
// the values unchanged.
double CheckedCos(double v) { return Checked(), std::cos(v); }
double CheckedSqrt(double v) { return Checked(), std::sqrt(v); }
double CheckedPow(double b, double e) { return Checked(), std::pow(b, e); }

TEST(FastPathTest, HostMathIsCalledOnTheRenderThreadOnly) {
    const OwnedImage input = testing::TestLayer(160, 90, false);
    const auto render = [&](bool reference, int32_t threads) {
        OwnedImage in = input, out(160, 90, false);
        MemoryServices services;
        RenderServices bound = services.Bind();
        bound.referencePath = reference;
        bound.threads = threads;
        bound.math = RenderMath{&CheckedSin, &CheckedCos, &CheckedSqrt, &CheckedPow};
        const RenderJob job{{1, 1}, {1, 1}, {1, 1}, DefaultSettingValues(), in.World(), out.World(), bound};
        // Stored before the render starts, since Checked compares against it from the first math
        // call on.
        g_renderThread = std::this_thread::get_id();
        EXPECT_EQ(RenderFrame(job), 0);
        return out;
    };
    const OwnedImage reference = render(true, 1);
    for (int32_t threads : kThreadCounts) {
        // Reset for each pool; this also drops whatever the reference render counted.
        g_callsElsewhere = 0;
        ASSERT_EQ(FirstDifference(render(false, threads), reference), "") << "threads " << threads;
        EXPECT_EQ(g_callsElsewhere, 0) << "threads " << threads;
    }
}

// Growth that runs out of memory on a worker reaches the render's thread as the exception.
TEST(FastPathTest, AFailedChunkThrowsOnTheCaller) {
    struct Filler {
        static void Fill(void*, int64_t index, TileRing<Pixel8>::Chunk& chunk) {
            // An exception that left a thread's own function would end the process, so the ring
            // has to catch it on the worker and carry it over to the caller.
            if (index == 3) throw std::bad_alloc();
            chunk.Add(StrandSegment{1, 1, 9, 9}, 1.0, Pixel8{255, 1, 2, 3});
        }
    };
    for (int32_t threads : kThreadCounts) {
        OwnedImage canvas(16, 16, false);
        WorkerPool pool(threads);
        // Fill ignores its context, so null will do. Ten chunks are announced and the one at index
        // 3 fails, with good chunks before and after it.
        TileRing<Pixel8> ring(canvas.World(), pool, 16, &Filler::Fill, nullptr, 10);
        // Waiting, publishing and draining are wrapped as one, so the test does not fix which of
        // them throws. The ring and the pool are then destroyed with chunks possibly still
        // unpublished, which must neither hang nor crash.
        const auto walk = [&] {
            for (int64_t i = 0; i < 10; ++i) {
                ring.AwaitFilled(i);
                ring.Publish();
            }
            ring.Drain();
        };
        EXPECT_THROW(walk(), std::bad_alloc) << "threads " << threads;
    }
}

// The hair field walked by the pool: same pixels, same progress reports, same answer, for grids
// of whole-row chunks, rows split in pieces, no columns, tiny images, and cancels inside chunks.
struct FieldCase {
    const char* name;
    int32_t width, height;
    bool deep;
    double density, length;
    int32_t cancelAt;  // the progress call (1-based) answered 5; 0: none
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FastFieldTest : public ::testing::TestWithParam<std::tuple<FieldCase, SimdLevel>> {};

TEST_P(FastFieldTest, EqualsTheReference) {
    const FieldCase& c = std::get<0>(GetParam());
    const SimdLevel level = std::get<1>(GetParam());
    // The macro returns from the enclosing function, so it stands in the test's body before any
    // rendering.
    TRESSA_SKIP_UNLESS_RUNS(level);
    const OwnedImage input = testing::TestLayer(c.width, c.height, c.deep, 4);
    struct Outcome {
        OwnedImage image;
        int32_t result;
        std::vector<std::pair<int64_t, int64_t>> reports;
    };
    const auto render = [&](bool reference, int32_t threads) {
        OwnedImage in = input, out(c.width, c.height, c.deep, 0, 0x5A);
        MemoryServices services;
        // Zero installs no failure, so the render runs to its end.
        if (c.cancelAt > 0) services.FailAt(ServiceKind::Progress, c.cancelAt, 5);
        RenderServices bound = services.Bind();
        bound.referencePath = reference;
        bound.threads = threads;
        bound.simdLevel = level;
        SettingValues p = DefaultSettingValues();
        p.density = Raw(c.density);
        p.length = Raw(c.length);
        const RenderJob job{{1, 1}, {1, 1}, {1, 1}, p, in.World(), out.World(), bound};
        const int32_t result = RenderFrame(job);
        Outcome o{out, result, {}};
        // The reports keep the order of the calls, so a missing, extra or swapped one makes the
        // lists differ, as does a call made after the cancelling one.
        for (const ServiceCall& call : services.Calls()) {
            if (call.kind == ServiceKind::Progress) o.reports.emplace_back(call.a, call.b);
        }
        return o;
    };
    const Outcome reference = render(true, 1);
    // Guards the case itself: were cancelAt beyond the last progress call, the render would finish
    // with 0 and the cancel would go untested.
    EXPECT_EQ(reference.result, c.cancelAt > 0 ? 5 : 0);
    for (int32_t threads : kThreadCounts) {
        const Outcome fast = render(false, threads);
        EXPECT_EQ(fast.result, reference.result) << "threads " << threads;
        EXPECT_EQ(fast.reports, reference.reports) << "threads " << threads;
        ASSERT_EQ(FirstDifference(fast.image, reference.image), "") << "threads " << threads;
    }
}

// The sums in the last column count calls from a known one: 2 + 37 is the 39th progress call, 37
// after the one at which CancelAtTheFirstRow stops.
const FieldCase kFieldCases[] = {
    {"Small", 120, 80, false, 60, 25, 0},
    {"Deep", 120, 80, true, 60, 25, 0},
    {"ManyRowsOfFewCells", 24, 700, false, 1500, 10, 0},
    {"RowsSplitInPieces", 900, 60, false, 1400, 10, 0},
    {"RowsSplitUnevenly", 1001, 40, true, 1300, 5, 0},
    {"NoColumns", 1, 400, false, 100, 25, 0},
    {"OnePixel", 1, 1, false, 200, 25, 0},
    {"OneRow", 300, 1, false, 200, 25, 0},
    {"OneColumn", 1, 300, true, 200, 25, 0},
    {"LongHairs", 200, 150, false, 40, 80, 0},
    {"CancelBeforeTheHairs", 120, 80, false, 60, 25, 1},
    {"CancelAtTheFirstRow", 120, 80, false, 60, 25, 2},
    {"CancelInsideAChunkOfRows", 24, 700, false, 1500, 10, 2 + 37},
    {"CancelAtTheLastRow", 120, 80, false, 60, 25, 1 + 40},
    {"CancelAfterRowPieces", 900, 60, false, 1400, 10, 2 + 5},
    {"CancelWithoutColumns", 1, 400, false, 100, 25, 2 + 50},
};
// Sixteen cases times three levels make 48 tests, and each of them renders the reference once and
// the fast path once per thread count.
INSTANTIATE_TEST_SUITE_P(Grids, FastFieldTest,
                         ::testing::Combine(::testing::ValuesIn(kFieldCases), ::testing::ValuesIn(testing::kSimdLevels)),
                         test::NameOf());
INSTANTIATE_TEST_SUITE_P(Levels, FastPathLevelTest, ::testing::ValuesIn(testing::kSimdLevels), test::NameOf());

}  // namespace
}  // namespace tressa
