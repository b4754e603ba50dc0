/*
 * Runs the parallel loops of core/parallel.h under several thread limits and counts, in one
 * counter per row or element, how often each index reaches a loop body.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/parallel.h"

namespace {

// Every row and every element is handed out exactly once, whatever limit
// was asked for; a limit past the processor count is capped at it.
TEST(Parallel, AnyThreadLimitCoversEveryRowOnceWithAtMostOneThreadPerProcessor) {
    for (const int asked : {1, 3, 100000, INT_MAX, 0}) {
        SCOPED_TRACE(asked);
        setThreadLimit(asked);
        EXPECT_GE(threadLimit(), 1);
        if (asked > 0) {
            EXPECT_LE(threadLimit(), std::min(asked, omp_get_num_procs()));
        }

        for (const std::int32_t rows : {1, 7, 1000}) {
            // The counters are atomic because two threads handed the same row could otherwise lose
            // an increment and so hide the duplicate.
            std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
            parallelRows(rows, [&](std::int32_t y) { seen[std::size_t(y)]++; });
            for (std::int32_t y = 0; y < rows; ++y) ASSERT_EQ(seen[std::size_t(y)].load(), 1) << rows << " rows, row " << y;
        }
        // With 16385 or 100003 elements no power-of-two split comes out even, so ranges of unequal
        // length must still meet without a gap or an overlap.
        for (const std::int64_t n : {std::int64_t(1), std::int64_t(16384), std::int64_t(16385), std::int64_t(100003)}) {
            std::vector<std::atomic<int>> seen(static_cast<std::size_t>(n));
            parallelRange(n, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t i = begin; i < end; ++i) seen[std::size_t(i)]++;
            });
            for (std::int64_t i = 0; i < n; ++i) ASSERT_EQ(seen[std::size_t(i)].load(), 1) << n << " elements, " << i;
        }
    }
    setThreadLimit(0);
}

}  // namespace
