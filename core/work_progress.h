#pragma once
// How far a long computation has come, and a request to stop it early.
// The computation (from any of its threads) advances it; whoever watches it
// (a progress line, a window's status bar) reads it and may ask for a stop
// from another thread.

#include <atomic>
#include <cstdint>

class WorkProgress {
public:
    // A new piece of work of total units, none done yet.
    void start(std::int64_t total) {
        done_.store(0, std::memory_order_relaxed);
        total_.store(total > 0 ? total : 0, std::memory_order_relaxed);
    }
    void advance(std::int64_t units = 1) { done_.fetch_add(units, std::memory_order_relaxed); }
    std::int64_t done() const { return done_.load(std::memory_order_relaxed); }
    std::int64_t total() const { return total_.load(std::memory_order_relaxed); }
    // Done over total, 0 while nothing is known, never above 1.
    double fraction() const {
        const std::int64_t t = total(), d = done();
        if (t <= 0) return 0.0;
        return d >= t ? 1.0 : double(d) / double(t);
    }

    void requestStop() { stop_.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_{0};
    std::atomic<bool> stop_{false};
};

// The checks a kernel makes on an optional progress.
inline void advanceWork(WorkProgress* p, std::int64_t units = 1) {
    if (p) p->advance(units);
}
inline bool stopRequested(const WorkProgress* p) { return p && p->stopRequested(); }
