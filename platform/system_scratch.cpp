/*
 * Hands the platform's zero-filling heap out as two callbacks that need no context, hence the null
 * first field; a block must go back through the Release paired with it.
 */
#include "system_scratch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace tressa {
namespace {

void* Allocate(void*, std::size_t bytes) {
#ifdef _WIN32
    // With GMEM_FIXED the returned handle is the block's address, so no GlobalLock is needed.
    return reinterpret_cast<void*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes));  // 0x0040
#else
    return std::calloc(bytes, 1);
#endif
}

void Release(void*, void* block) {
#ifdef _WIN32
    GlobalFree(reinterpret_cast<HGLOBAL>(block));
#else
    std::free(block);
#endif
}

}  // namespace

ScratchAllocator SystemScratchAllocator() { return ScratchAllocator{nullptr, &Allocate, &Release}; }

}  // namespace tressa
