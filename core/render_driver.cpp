#include "render_driver.h"

#include <algorithm>
#include <optional>

#include "hair_field.h"
#include "hairfall_map.h"
#include "strand_growth.h"
#include "worker_pool.h"

namespace tressa {
namespace {

// Gives back, in this order, the temporary image and then the map layer, on every exit after the
// map layer lease was taken, exceptions included. Results of the clean-up are not reported.
struct LeaseGuard {
    const RenderServices& services;
    ~LeaseGuard() {
        try {
            services.disposeTempImage(services.context);
        } catch (...) {
        }
        try {
            services.checkInMapLayer(services.context);
        } catch (...) {
        }
    }
};

template <typename Pixel>
void ExtractInBands(const ImageWorld& output, const HairfallMap& map, const HairSettings& settings, WorkerPool& pool) {
    constexpr int32_t kRows = 16;
    const int32_t rows = std::max(output.height, map.height);
    pool.ParallelFor((rows + kRows - 1) / kRows, [&](int32_t band, int32_t) {
        ExtractHairfallMapRows<Pixel>(output, map, settings.mapProperty, settings.mapStrength, band * kRows,
                                      band * kRows + kRows);
    });
}

template <typename Pixel>
void ClearImage(const ImageWorld& image) {
    if (image.pixels == nullptr) return;
    for (int32_t y = 0; y < image.height; ++y) {
        Pixel* row = RowOf<Pixel>(image, y);
        std::fill(row, row + std::max(image.width, 0), Pixel{});
    }
}

template <typename Pixel>
int32_t RenderDepth(const RenderJob& job) {
    const RenderServices& services = job.services;
    const ScaleInfo scale = MakeScaleInfo(job.downsampleX, job.downsampleY, job.pixelAspect);
    const HairSettings settings =
        MakeHairSettings(job.values, sizeof(Pixel) == sizeof(Pixel16), scale, job.input.width, job.input.height);

    // At most one thread for every 8 output rows: the stages split the frame by rows, so a small
    // frame leaves further threads idle and only pays for starting them.
    constexpr int32_t kRowsPerThread = 8;
    const int32_t rowShare = std::max(1, (std::max(job.output.height, 0) + kRowsPerThread - 1) / kRowsPerThread);
    const int32_t threads = services.referencePath ? 1 : std::clamp(services.threads, 1, rowShare);
    // A pool of our own starts its threads first: they come up while the map is copied.
    std::optional<WorkerPool> pool;
    if (services.workers.start == nullptr || services.workers.join == nullptr) pool.emplace(threads);

    ImageWorld layer{};
    bool hasLayer = false;
    int32_t result = services.checkOutMapLayer(services.context, &layer, &hasLayer);
    LeaseGuard guard{services};
    if (result != 0) return result;

    // An empty Map Layer steers the hairs by the input layer itself.
    const ImageWorld& source = hasLayer ? layer : job.input;
    if (source.pixels != nullptr) {
        result = services.copyImage(services.context, source, job.output);
        if (result != 0) return result;
    } else {
        // An input without pixels holds nothing opaque: its copy is the transparent image, written
        // here so that no host is handed a source it would have to read through a null pointer.
        ClearImage<Pixel>(job.output);
    }
    result = services.checkInMapLayer(services.context);
    if (result != 0) return result;

    HairfallMap map{};
    result = services.createTempImage(services.context, job.input.width, job.input.height, &map);
    if (result != 0) return result;

    // Lent threads are taken only after the copy, so a host may copy on them.
    if (!pool) pool.emplace(threads, services.workers);

    if (services.referencePath) {
        ExtractHairfallMap<Pixel>(job.output, map, settings.mapProperty, settings.mapStrength);
    } else {
        ExtractInBands<Pixel>(job.output, map, settings, *pool);
    }
    result = services.progress(services.context, 8192, 65536);
    if (result != 0) return result;

    const double softness = std::min(498.0, settings.mapSoftness);
    if (softness > 0.0) {
        if (services.referencePath) {
            SoftenMap(softness * scale.scaleX, softness * scale.scaleY, map, services.scratch);
        } else {
            SoftenMapFast(softness * scale.scaleX, softness * scale.scaleY, map, services.scratch, *pool,
                          services.simdLevel);
        }
    }

    const GrowthContext context{settings, scale, SetUpLight(settings, services.math), map, job.output, services.math};
    if (services.referencePath) {
        return GenerateHairField<Pixel>(context, job.input, ProgressService{services.context, services.progress});
    }
    // Hairs are grown and drawn by the pool; progress is still reported here, row by row.
    return GenerateHairFieldFast<Pixel>(context, job.input, ProgressService{services.context, services.progress},
                                        *pool, services.simdLevel, services.mathAnyThread);
}

}  // namespace

int32_t RenderFrame(const RenderJob& job) {
    return Is16Bit(job.output) ? RenderDepth<Pixel16>(job) : RenderDepth<Pixel8>(job);
}

}  // namespace tressa
