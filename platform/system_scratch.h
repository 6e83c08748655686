// The system heap as the softening's scratch allocator: GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT)
// and GlobalFree on Windows, calloc and free elsewhere. Both report failure with a null block.
#pragma once

#include "map_softening.h"

namespace tressa {

ScratchAllocator SystemScratchAllocator();

}  // namespace tressa
