#pragma once
// The one way pixel loops are spread over cores: rows are handed out to
// threads, and every row is computed exactly as it would be alone, so the
// result never depends on the thread count.

#include <omp.h>

#include <algorithm>
#include <cstdint>

// Caps the worker threads of every later loop (0 = all cores).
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
    const int threads = threadLimit();
    const std::int32_t chunk = std::max<std::int32_t>(1, rows / (16 * std::max(1, threads)));
#pragma omp parallel for schedule(dynamic, chunk) num_threads(threads)
    for (std::int32_t y = 0; y < rows; ++y) row(y);
}

// Splits a flat range [0, n) into row-like chunks for loops over pixels
// that do not care about picture rows.
template <typename RangeFn>
void parallelRange(std::int64_t n, RangeFn&& range) {
    constexpr std::int64_t kChunk = 16384;
    const std::int64_t chunks = (n + kChunk - 1) / kChunk;
    if (chunks <= 0) return;
    parallelRows(std::int32_t(chunks), [&](std::int32_t c) {
        const std::int64_t begin = std::int64_t(c) * kChunk;
        range(begin, std::min(n, begin + kChunk));
    });
}
