/*
 * Serves small buffers from the ordinary heap and large ones from huge-page memory; the byte count
 * alone selects the matching release, so both calls must be given the same one.
 */
#include "core/scratch_pool.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr std::size_t kHuge = std::size_t(2) << 20;
constexpr std::size_t kHugeFrom = std::size_t(1) << 20;
}  // namespace

void* allocateScratchBytes(std::size_t bytes) {
    if (bytes < kHugeFrom) return ::operator new[](bytes == 0 ? 1 : bytes);
    // Whole huge pages: 3 MiB becomes 4 MiB.
    const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, rounded);
    if (!p) throw std::bad_alloc();
    // Advice only: where it is refused the pages are simply small.
    madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

void freeScratchBytes(void* p, std::size_t bytes) {
    if (bytes < kHugeFrom) ::operator delete[](p);
    else std::free(p);
}
