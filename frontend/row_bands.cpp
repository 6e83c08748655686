/*
 * Splits a row range into near-equal bands and runs a callback on them concurrently, joining the
 * threads before it returns.
 */
#include "row_bands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace tressa {

void ForRowBands(int32_t rows, int32_t threads, const std::function<void(int32_t first, int32_t last)>& work) {
    constexpr int32_t kMinRows = 32;
    // 100 rows and 8 threads give 3 bands: 0-33, 33-66, 66-100. Zero rows still make one empty
    // band.
    const int32_t bands = std::clamp(std::min(threads, rows / kMinRows), 1, std::max(rows, 1));
    const auto band = [&](int32_t b) { work(static_cast<int32_t>(int64_t{rows} * b / bands),
                                            static_cast<int32_t>(int64_t{rows} * (b + 1) / bands)); };
    std::vector<std::thread> pool;
    for (int32_t b = 1; b < bands; ++b) {
        try {
            pool.emplace_back(band, b);
        } catch (const std::system_error&) {
            band(b);
        }
    }
    band(0);
    for (std::thread& t : pool) t.join();
}

}  // namespace tressa
