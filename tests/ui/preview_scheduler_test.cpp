/*
 * Checks that a burst of requests collapses into one callback run, started by the Qt event loop or
 * at once by flush. Each callback counts its runs or records a shared position, which shows when
 * it ran and with which value. Events are handled only where a test calls for them, so nothing
 * runs in between.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <vector>

#include "ui/preview_scheduler.h"

namespace {

void processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TEST(PreviewScheduler, BurstOfMovesGivesOneRunWithTheLatestValue) {
    int position = 0;
    std::vector<int> seen;
    PreviewScheduler scheduler([&] { seen.push_back(position); });
    for (position = 1; position <= 50; ++position) scheduler.request();
    // The loop leaves position at 51, so it is set back to the last value requested.
    position = 50;
    EXPECT_TRUE(seen.empty());
    processEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back(), 50);
    EXPECT_FALSE(scheduler.pending());
}

TEST(PreviewScheduler, MoveDuringARunSchedulesExactlyOneMore) {
    int position = 1;
    std::vector<int> seen;
    PreviewScheduler* self = nullptr;
    PreviewScheduler scheduler([&] {
        seen.push_back(position);
        // Without this guard every run would ask for another.
        if (seen.size() == 1) {  // the user keeps dragging while the stage runs
            position = 2;
            self->request();
            position = 3;
            self->request();
        }
    });
    self = &scheduler;
    scheduler.request();
    processEvents();
    // A second pass gives the follow-up run its turn if the first pass left it queued.
    processEvents();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 3);
}

TEST(PreviewScheduler, FlushRunsAPendingRequestAtOnce) {
    int runs = 0;
    PreviewScheduler scheduler([&] { ++runs; });
    scheduler.flush();
    EXPECT_EQ(runs, 0);
    scheduler.request();
    scheduler.flush();
    EXPECT_EQ(runs, 1);
    // A run still queued after the flush would raise the count to 2 here.
    processEvents();
    EXPECT_EQ(runs, 1);
}

}  // namespace
