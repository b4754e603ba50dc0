#pragma once
// The one way pixel loops are spread over cores: rows are handed out to
// threads, and every row is computed exactly as it would be alone, so the
// result never depends on the thread count.

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "core/job_control.h"

// Caps the worker threads of every later loop at threads, and never above
// the processor count (0 = all cores).
void setThreadLimit(int threads);
int threadLimit();

namespace parallel_detail {

template <typename RowFn>
void rows(std::int32_t rows, RowFn&& row) {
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

inline constexpr std::int64_t kRangeChunk = 16384;

template <typename RangeFn>
void range(std::int64_t n, RangeFn&& range) {
    constexpr std::int64_t kChunk = kRangeChunk;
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

}  // namespace parallel_detail

// A loop run for a job counts its rows and, once Cancel is asked, skips the
// rest and throws JobCancelled after the loop, never from inside it.
template <typename RowFn>
void parallelRows(std::int32_t rows, RowFn&& row) {
    if (rows <= 0) return;
    JobControl* job = currentJob();
    if (!job) {
        parallel_detail::rows(rows, row);
        return;
    }
    job->beginLoop(rows);
    // The job stays bound to this thread alone: a loop inside a row runs
    // as a plain one.
    const JobScope none = JobScope::unbound();
    parallel_detail::rows(rows, [&row, job](std::int32_t y) {
        if (job->cancelRequested()) return;
        row(y);
        job->rowDone();
    });
    if (job->cancelRequested()) throw JobCancelled{};
}

// Splits a flat range [0, n) into row-like chunks for loops over pixels
// that do not care about picture rows.
template <typename RangeFn>
void parallelRange(std::int64_t n, RangeFn&& range) {
    if (n <= 0) return;
    JobControl* job = currentJob();
    if (!job) {
        parallel_detail::range(n, range);
        return;
    }
    constexpr std::int64_t kChunk = parallel_detail::kRangeChunk;
    job->beginLoop(n / kChunk + (n % kChunk != 0));
    const JobScope none = JobScope::unbound();
    parallel_detail::range(n, [&range, job](std::int64_t begin, std::int64_t end) {
        if (job->cancelRequested()) return;
        range(begin, end);
        job->rowDone((end - begin + kChunk - 1) / kChunk);
    });
    if (job->cancelRequested()) throw JobCancelled{};
}
