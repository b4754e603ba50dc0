/*
 * Checks how a JobControl follows work on the thread that holds its JobScope: loops started there
 * report rows to the job, and a cancel request makes them throw JobCancelled once they end. The
 * scope publishes the job through currentJob and its kernel progress through
 * currentKernelProgress; without a scope, loops run plainly. Commit and cancel compete for one
 * outcome, and whichever comes first holds. Loop tests repeat with 1 and 4 threads, since exact
 * counts under cancel hold only for one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/job_control.h"
#include "core/parallel.h"

namespace {

// The destructor sets 0 rather than the earlier limit, so an inner guard would also end the limit
// of an outer one.
struct ThreadLimitGuard {
    explicit ThreadLimitGuard(int threads) { setThreadLimit(threads); }
    ~ThreadLimitGuard() { setThreadLimit(0); }
};

}  // namespace

TEST(JobControl, LoopsWithoutAJobRunEveryRowAndNeverThrow) {
    // Plain ints are enough because each row writes only its own element; a row run twice would
    // show as 2.
    std::vector<int> hits(100, 0);
    parallelRows(100, [&](std::int32_t y) { ++hits[std::size_t(y)]; });
    for (int h : hits) EXPECT_EQ(h, 1);
    EXPECT_EQ(currentJob(), nullptr);
}

TEST(JobControl, RowsAndRangesAreCountedForTheJobOfTheThread) {
    for (int threads : {1, 4}) {
        ThreadLimitGuard limit(threads);
        JobControl job;
        {
            JobScope scope(job);
            EXPECT_EQ(currentJob(), &job);
            std::atomic<int> inner{0};
            // A loop inside a row is a plain one: it neither restarts the
            // progress nor counts as the job's rows.
            parallelRows(37, [&](std::int32_t) { parallelRows(3, [&](std::int32_t) { ++inner; }); });
            EXPECT_EQ(inner.load(), 37 * 3);
            EXPECT_EQ(job.rowsDone(), 37);
            EXPECT_EQ(job.rowsTotal(), 37);
            // 49157 items count as 4 rows: three blocks of 16384 and one for the last 5. The total
            // becomes 4, not 41, because each outer loop starts its own count.
            parallelRange(3 * 16384 + 5, [](std::int64_t, std::int64_t) {});
            EXPECT_EQ(job.rowsTotal(), 4);
            EXPECT_EQ(job.rowsDone(), 4);
        }
        // Step counts the two outer loops, and rowsEver adds up across them: 37 + 4 = 41. The 37
        // inner loops add to neither.
        EXPECT_EQ(job.step(), 2) << threads;
        EXPECT_EQ(job.rowsEver(), 41) << threads;
        EXPECT_EQ(currentJob(), nullptr);
    }
}

TEST(JobControl, CancelSkipsTheRowsLeftAndThrowsAfterTheLoop) {
    for (int threads : {1, 4}) {
        ThreadLimitGuard limit(threads);
        for (std::int64_t at : {0, 1, 50, 99}) {
            JobControl job;
            job.cancelAfterRows(at);
            if (at == 0) job.requestCancel();
            std::atomic<int> ran{0};
            bool thrown = false;
            {
                JobScope scope(job);
                try {
                    parallelRows(100, [&](std::int32_t) { ++ran; });
                } catch (const JobCancelled&) {
                    thrown = true;
                }
                // The scope is the job's again after the throw.
                EXPECT_EQ(currentJob(), &job);
            }
            EXPECT_TRUE(thrown) << at;
            // Rows already handed out may finish; none starts once Cancel is seen.
            EXPECT_GE(ran.load(), int(at));
            // At most one row per other thread was under way.
            EXPECT_LE(ran.load(), int(at) + threads) << threads << " threads, cancel at " << at;
            if (threads == 1) {
                EXPECT_EQ(ran.load(), int(at));
            }
        }
    }
}

TEST(JobControl, StopIfCancelledThrowsOnlyForACancelledJob) {
    EXPECT_NO_THROW(stopIfCancelled());
    JobControl job;
    JobScope scope(job);
    EXPECT_NO_THROW(stopIfCancelled());
    job.requestCancel();
    EXPECT_THROW(stopIfCancelled(), JobCancelled);
}

TEST(JobControl, CancelStopsTheKernelProgressWhichIsShownAsTheJobsProgress) {
    EXPECT_EQ(currentKernelProgress(), nullptr);
    JobControl job;
    JobScope scope(job);
    WorkProgress* kernel = currentKernelProgress();
    // Asserted rather than expected, because the pointer is dereferenced below.
    ASSERT_EQ(kernel, &job.kernelProgress());
    EXPECT_EQ(job.kernelFraction(), -1.0);  // no total yet
    kernel->start(8);
    kernel->advance(2);
    EXPECT_DOUBLE_EQ(job.kernelFraction(), 0.25);
    EXPECT_FALSE(kernel->stopRequested());
    job.requestCancel();
    EXPECT_TRUE(kernel->stopRequested());
}

TEST(JobControl, CancelAndCommitExcludeEachOther) {
    {
        JobControl job;
        EXPECT_TRUE(job.commit());
        EXPECT_TRUE(job.commit());  // once committed it stays so
        job.requestCancel();
        EXPECT_FALSE(job.cancelRequested());
        EXPECT_FALSE(job.kernelProgress().stopRequested());
        EXPECT_TRUE(job.committed());
    }
    {
        JobControl job;
        job.requestCancel();
        EXPECT_FALSE(job.commit());
        EXPECT_FALSE(job.committed());
        EXPECT_TRUE(job.cancelRequested());
    }
    {
        // A Cancel asked from another thread while the command commits:
        // exactly one of the two wins, whatever the timing.
        for (int round = 0; round < 200; ++round) {
            JobControl job;
            // Holds the other thread at the start line until it is released, so that its request
            // can overlap the commit.
            std::atomic<bool> go{false};
            std::thread other([&] {
                while (!go) {
                }
                job.requestCancel();
            });
            go = true;
            const bool committed = job.commit();
            // Join before reading the flags: until then the request may still be pending, and the
            // thread uses job by reference.
            other.join();
            EXPECT_NE(committed, job.cancelRequested()) << round;
            EXPECT_EQ(committed, job.committed()) << round;
        }
    }
}
