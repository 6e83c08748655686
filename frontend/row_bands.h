// Work over an image's rows split into bands, one a thread: the depth conversions of a frame, which
// would otherwise touch every byte of the image on one thread.
#pragma once

#include <cstdint>
#include <functional>

namespace tressa {

// Calls work(first, last) for bands of rows covering [0, rows), on up to `threads` threads (this
// one among them), each band at least 32 rows; returns when all are done. Where a thread cannot be
// started, this one takes its band.
void ForRowBands(int32_t rows, int32_t threads, const std::function<void(int32_t first, int32_t last)>& work);

}  // namespace tressa
