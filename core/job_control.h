#pragma once
// A long command's progress and its Cancel, for the thread that runs it.
// The row-parallel helper reports the rows of every loop to the job bound to
// its thread and, once Cancel is asked, skips the rows left and ends the
// command with JobCancelled. A thread with no job runs as it always did.

#include <atomic>
#include <cstdint>

#include "core/work_progress.h"

class JobControl {
public:
    // Rows done and total of the pixel loop in progress, and how many loops
    // have started: a progress display polls them from another thread.
    std::int64_t rowsDone() const { return rowsDone_.load(std::memory_order_relaxed); }
    std::int64_t rowsTotal() const { return rowsTotal_.load(std::memory_order_relaxed); }
    int step() const { return step_.load(std::memory_order_relaxed); }
    // Rows done over every loop of the job.
    std::int64_t rowsEver() const { return rowsEver_.load(std::memory_order_relaxed); }

    // Also asks a linked kernel progress to stop. Refused once committed.
    void requestCancel();
    bool cancelRequested() const { return state_.load(std::memory_order_relaxed) == kCancelled; }
    // The command's step that cannot be undone (a new file renamed over the
    // old one) is about to run: from here on Cancel is refused. False when
    // Cancel was asked first.
    bool commit();
    bool committed() const { return state_.load(std::memory_order_relaxed) == kCommitted; }
    // Asks Cancel by itself once this many rows (counted over every loop)
    // are done; a negative count never does. Tests stop a command mid-way
    // with it.
    void cancelAfterRows(std::int64_t rows) { cancelAt_.store(rows); }

    // For a kernel with a progress of its own (the depth filter): it reports
    // there, and Cancel asks it to stop there.
    WorkProgress& kernelProgress() { return kernel_; }
    // The kernel's done over total, or -1 while it knows no total.
    double kernelFraction() const { return kernel_.total() > 0 ? kernel_.fraction() : -1.0; }

    // Called by the loops.
    void beginLoop(std::int64_t total);
    void rowDone(std::int64_t rows = 1);

private:
    std::atomic<std::int64_t> rowsDone_{0};
    std::atomic<std::int64_t> rowsTotal_{0};
    std::atomic<std::int64_t> rowsEver_{0};
    std::atomic<std::int64_t> cancelAt_{-1};
    std::atomic<int> step_{0};
    enum : int { kRunning, kCancelled, kCommitted };
    std::atomic<int> state_{kRunning};
    WorkProgress kernel_;
};

// Thrown where a cancelled command stops; deliberately not a std::exception,
// so that handlers for failures do not take it for one.
struct JobCancelled {};

// The job of the calling thread, or null.
JobControl* currentJob();

// Binds a job to the calling thread for the scope's lifetime.
class JobScope {
public:
    explicit JobScope(JobControl& job);
    // No job on the calling thread for the scope's lifetime.
    static JobScope unbound() { return JobScope(nullptr); }
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

private:
    explicit JobScope(JobControl* job);
    JobControl* previous_;
};

// The calling thread's job's kernel progress, or null without a job.
WorkProgress* currentKernelProgress();

// Throws JobCancelled when the calling thread's job was asked to stop; for
// steps between pixel loops.
void stopIfCancelled();
