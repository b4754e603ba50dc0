#pragma once
// The one way pixel loops are spread over cores: rows are handed out to
// threads, and every row is computed exactly as it would be alone, so the
// result never depends on the thread count.

#include <omp.h>

#include <algorithm>
#include <cstdint>

// Caps the worker threads of every later loop at threads, and never above
// the processor count (0 = all cores).
void setThreadLimit(int threads);
int threadLimit();

template <typename RowFn>
void parallelRows(std::int32_t rows, RowFn&& row) {
    if (rows <= 0) return;
    if (rows == 1 || threadLimit() == 1) {
        for (std::int32_t y = 0; y < rows; ++y) row(y);
        return;
    }
    // Small enough shares that the last ones finish together even when a
    // picture has only a few rows per thread, large enough that handing them
    // out costs nothing beside the rows themselves.
    // The arithmetic is in 64 bits, whatever limit it is given.
    const int threads = threadLimit();
    const std::int64_t shares = 16 * std::int64_t(std::max(1, threads));
    const std::int32_t chunk = std::int32_t(std::max<std::int64_t>(1, std::int64_t(rows) / shares));
#pragma omp parallel for schedule(dynamic, chunk) num_threads(threads)
    for (std::int32_t y = 0; y < rows; ++y) row(y);
}

// Splits a flat range [0, n) into row-like chunks for loops over pixels
// that do not care about picture rows.
template <typename RangeFn>
void parallelRange(std::int64_t n, RangeFn&& range) {
    constexpr std::int64_t kChunk = 16384;
    if (n <= 0) return;
    const std::int64_t chunks = n / kChunk + (n % kChunk != 0);
    const int threads = threadLimit();
    if (chunks == 1 || threads == 1) {
        range(std::int64_t(0), n);
        return;
    }
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (std::int64_t c = 0; c < chunks; ++c) {
        const std::int64_t begin = c * kChunk;
        range(begin, std::min(n, begin + kChunk));
    }
}
