#include "hair_field.h"

#include <algorithm>

#include "tile_ring.h"
#include "worker_pool.h"

namespace tressa {

template <typename Pixel>
Pixel HairColor(const Pixel& input, const HairSettings& settings) {
    using Channel = typename DepthTraits<Pixel>::Channel;
    const float inheritance = settings.colorInheritance;
    const auto mix = [inheritance](int32_t p, int32_t k) {
        const int32_t d = p - k;
        return static_cast<Channel>(TruncToInt32(static_cast<float>(d) * inheritance + static_cast<float>(k)));
    };
    Pixel color;
    color.red = mix(input.red, settings.color[0]);
    color.green = mix(input.green, settings.color[1]);
    color.blue = mix(input.blue, settings.color[2]);
    color.alpha = static_cast<Channel>(TruncToInt32(static_cast<double>(input.alpha) * settings.opacity));
    return color;
}

namespace {

// Cells [firstColumn, endColumn) of grid row r: six draws each, then, for every cell whose origin
// pixel in the input is opaque, its hair grown into `sink` (drawn at once without one).
template <typename Pixel>
void GrowRowCells(const GrowthContext& context, const ImageWorld& input, int32_t r, int32_t firstColumn,
                  int32_t endColumn, HairRandom& random, const SegmentSink<Pixel>* sink) {
    const HairSettings& s = context.settings;
    const double originY = r * s.cellHeight;
    const int32_t y0 = TruncToInt32(originY);
    const Pixel* row =
        (input.pixels != nullptr && y0 >= 0 && y0 < input.height) ? RowOf<const Pixel>(input, y0) : nullptr;
    for (int32_t c = firstColumn; c < endColumn; ++c) {
        const double originX = c * s.cellWidth;
        HairSeed<Pixel> seed;
        seed.noiseX = random.NextDraw();
        seed.noiseY = random.NextDraw();
        seed.noiseZ = random.NextDraw();
        seed.noiseLength = random.NextDraw();
        const double jitterX = random.NextDraw();
        const double jitterY = random.NextDraw();
        const int32_t x0 = TruncToInt32(originX);
        if (row == nullptr || x0 < 0 || x0 >= input.width) continue;
        const Pixel& pixel = row[x0];
        if (pixel.alpha == 0) continue;
        seed.hairColor = HairColor(pixel, s);
        seed.rootX = jitterX * s.cellWidth + originX;
        seed.rootY = jitterY * s.cellHeight + originY;
        seed.cellPixelX = x0;
        seed.cellPixelY = y0;
        seed.rootAlpha = pixel.alpha;
        GrowStrand(seed, context, sink);
    }
}

// The report after grid row r: 2H + r x cellHeight of 3H, H the input height.
int32_t ReportRow(const ProgressService& progress, const ImageWorld& input, const HairSettings& s, int32_t r) {
    const int32_t current = TruncToInt32(static_cast<double>(2 * input.height) + r * s.cellHeight);
    return progress.progress(progress.context, current, 3 * input.height);
}

}  // namespace

template <typename Pixel>
int32_t GenerateHairField(const GrowthContext& context, const ImageWorld& input, const ProgressService& progress,
                          const SegmentSink<Pixel>* sink) {
    const HairSettings& s = context.settings;
    HairRandom random;
    for (int32_t r = 0; r < s.gridRows; ++r) {
        GrowRowCells(context, input, r, 0, s.gridColumns, random, sink);
        const int32_t answer = ReportRow(progress, input, s, r);
        if (answer != 0) return answer;
    }
    return 0;
}

namespace {

constexpr int32_t kDrawsPerCell = 6;
// Cells a chunk of the fast walk: whole rows while they fit, else pieces of one row. Chunks of
// 512 cells held 4 MiB more at 4K on 15 threads; as fast there, 2% faster at 1080p, Density 1500.
constexpr int32_t kChunkCells = 256;
constexpr int32_t kChunkEntries = 1024;  // room kept a chunk; more segments make it grow

// The generator's state after `steps` steps from the seed: the step is an affine map modulo
// 2^32, raised to the power by squaring.
uint32_t RandomStateAfter(uint64_t steps) {
    uint32_t mul = 1103515245u, add = 12345u;  // the map for 2^k steps
    uint32_t state = HairRandom::kSeed;
    for (; steps != 0; steps >>= 1) {
        if (steps & 1u) state = state * mul + add;
        add = add * mul + add;
        mul *= mul;
    }
    return state;
}

template <typename Pixel>
struct FastWalk {
    const GrowthContext& context;
    const ImageWorld& input;
    int32_t piecesPerRow;  // chunks a row when rows are split, else 1
    int32_t rowsPerChunk;  // rows a chunk when rows are whole, else 1
    int64_t chunks;

    void RowsOf(int64_t index, int32_t& firstRow, int32_t& endRow, int32_t& firstColumn, int32_t& endColumn) const {
        const int32_t columns = context.settings.gridColumns;
        if (piecesPerRow > 1) {
            const int32_t width = (columns + piecesPerRow - 1) / piecesPerRow;
            firstRow = static_cast<int32_t>(index / piecesPerRow);
            endRow = firstRow + 1;
            firstColumn = static_cast<int32_t>(index % piecesPerRow) * width;
            endColumn = std::min(columns, firstColumn + width);
        } else {
            firstRow = static_cast<int32_t>(index * rowsPerChunk);
            endRow = static_cast<int32_t>(std::min<int64_t>(context.settings.gridRows, int64_t{firstRow} + rowsPerChunk));
            firstColumn = 0;
            endColumn = columns;
        }
    }

    // The cells of the plain walk, from the generator state at the chunk's first cell.
    static void Fill(void* self, int64_t index, typename TileRing<Pixel>::Chunk& chunk) {
        const FastWalk& walk = *static_cast<const FastWalk*>(self);
        const HairSettings& s = walk.context.settings;
        const ImageWorld& input = walk.input;
        int32_t firstRow, endRow, firstColumn, endColumn;
        walk.RowsOf(index, firstRow, endRow, firstColumn, endColumn);
        HairRandom random;
        random.state = RandomStateAfter(
            (static_cast<uint64_t>(firstRow) * static_cast<uint64_t>(s.gridColumns) + static_cast<uint64_t>(firstColumn)) *
            kDrawsPerCell);
        const SegmentSink<Pixel> sink = chunk.Sink();
        for (int32_t r = firstRow; r < endRow; ++r) {
            GrowRowCells(walk.context, input, r, firstColumn, endColumn, random, &sink);
            chunk.rowEnds.push_back(chunk.Size());
        }
    }
};

}  // namespace

namespace {

template <typename Pixel>
struct DirectDraw {
    const ImageWorld& output;
    StrandDraw<Pixel> draw;
    static void Emit(void* self, const StrandSegment& segment, double radius, const Pixel& color) {
        const DirectDraw& d = *static_cast<const DirectDraw*>(self);
        d.draw(segment, radius, d.output, color);
    }
};

}  // namespace

template <typename Pixel>
int32_t GenerateHairFieldFast(const GrowthContext& context, const ImageWorld& input, const ProgressService& progress,
                              WorkerPool& pool, SimdLevel level, bool mathAnyThread) {
    const HairSettings& s = context.settings;
    if (s.gridRows <= 0) return 0;
    // One thread: the plain walk's own order is the fastest there is; only the drawing is wider.
    if (pool.Threads() == 1) {
        DirectDraw<Pixel> direct{context.output, FastStrandDraw<Pixel>(level)};
        const SegmentSink<Pixel> sink{&direct, &DirectDraw<Pixel>::Emit};
        return GenerateHairField<Pixel>(context, input, progress, &sink);
    }
    const int32_t columns = std::max(1, s.gridColumns);
    FastWalk<Pixel> walk{context, input, 1, 1, 0};
    if (columns > kChunkCells) {
        walk.piecesPerRow = (columns + kChunkCells - 1) / kChunkCells;
        walk.chunks = int64_t{s.gridRows} * walk.piecesPerRow;
    } else {
        walk.rowsPerChunk = kChunkCells / columns;
        walk.chunks = (int64_t{s.gridRows} + walk.rowsPerChunk - 1) / walk.rowsPerChunk;
    }

    // A host's math callbacks are called on the render's thread only; the C library's own
    // functions may be called anywhere, so then the workers grow hairs too.
    const RenderMath standard = StandardMath();
    const RenderMath& math = context.math;
    const bool growAnywhere = mathAnyThread || (math.sin == standard.sin && math.cos == standard.cos &&
                                                math.sqrt == standard.sqrt && math.pow == standard.pow);
    TileRing<Pixel> ring(context.output, pool, kChunkEntries, &FastWalk<Pixel>::Fill, &walk, walk.chunks,
                         growAnywhere, level);
    for (int64_t index = 0; index < walk.chunks; ++index) {
        const typename TileRing<Pixel>::Chunk& chunk = ring.AwaitFilled(index);
        int32_t firstRow, endRow, firstColumn, endColumn;
        walk.RowsOf(index, firstRow, endRow, firstColumn, endColumn);
        if (endColumn < s.gridColumns) {  // a row's last piece reports it
            ring.Publish();
            continue;
        }
        for (int32_t r = firstRow; r < endRow; ++r) {
            const int32_t answer = ReportRow(progress, input, s, r);
            if (answer != 0) {
                ring.StopFilling();
                ring.Publish(chunk.rowEnds[r - firstRow]);
                ring.Drain();
                return answer;
            }
        }
        ring.Publish();
    }
    ring.Drain();
    return 0;
}

template Pixel8 HairColor<Pixel8>(const Pixel8&, const HairSettings&);
template Pixel16 HairColor<Pixel16>(const Pixel16&, const HairSettings&);
template int32_t GenerateHairField<Pixel8>(const GrowthContext&, const ImageWorld&, const ProgressService&,
                                          const SegmentSink<Pixel8>*);
template int32_t GenerateHairField<Pixel16>(const GrowthContext&, const ImageWorld&, const ProgressService&,
                                           const SegmentSink<Pixel16>*);
template int32_t GenerateHairFieldFast<Pixel8>(const GrowthContext&, const ImageWorld&, const ProgressService&,
                                              WorkerPool&, SimdLevel, bool);
template int32_t GenerateHairFieldFast<Pixel16>(const GrowthContext&, const ImageWorld&, const ProgressService&,
                                               WorkerPool&, SimdLevel, bool);

}  // namespace tressa
