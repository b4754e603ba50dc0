/*
 * Carries progress and the cancel request between the thread running a command and those watching
 * it. Scopes bind a job to a thread-local pointer, through which other code finds it, and one
 * atomic state settles whether cancel or commit came first.
 */
#include "core/job_control.h"

namespace {
thread_local JobControl* gCurrentJob = nullptr;
}

void JobControl::beginLoop(std::int64_t total) {
    rowsDone_.store(0, std::memory_order_relaxed);
    rowsTotal_.store(total, std::memory_order_relaxed);
    step_.fetch_add(1, std::memory_order_relaxed);
}

void JobControl::rowDone(std::int64_t rows) {
    rowsDone_.fetch_add(rows, std::memory_order_relaxed);
    // fetch_add returns the old count, so rows is added: with cancelAt_ 100, a count of 96 and 4
    // more rows cancels.
    const std::int64_t ever = rowsEver_.fetch_add(rows, std::memory_order_relaxed) + rows;
    const std::int64_t at = cancelAt_.load(std::memory_order_relaxed);
    if (at >= 0 && ever >= at) requestCancel();
}

void JobControl::requestCancel() {
    int expected = kRunning;
    if (state_.compare_exchange_strong(expected, kCancelled)) kernel_.requestStop();
}

bool JobControl::commit() {
    int expected = kRunning;
    // A failed exchange writes the real state into expected, so committing twice still returns
    // true.
    return state_.compare_exchange_strong(expected, kCommitted) || expected == kCommitted;
}

JobControl* currentJob() { return gCurrentJob; }

WorkProgress* currentKernelProgress() {
    JobControl* job = currentJob();
    return job ? &job->kernelProgress() : nullptr;
}

JobScope::JobScope(JobControl& job) : JobScope(&job) {}

// The old binding is kept so that nested scopes unwind to it.
JobScope::JobScope(JobControl* job) : previous_(gCurrentJob) { gCurrentJob = job; }

JobScope::~JobScope() { gCurrentJob = previous_; }

void stopIfCancelled() {
    if (JobControl* job = currentJob(); job && job->cancelRequested()) throw JobCancelled{};
}
