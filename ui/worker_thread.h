#pragma once
// A worker thread started with one pointer argument; joined when the
// handle goes away.

#include <atomic>
#include <memory>
#include <thread>

class WorkerThread {
public:
    using Entry = unsigned (*)(void*);
    static std::unique_ptr<WorkerThread> start(Entry entry, void* argument);
    ~WorkerThread();
    void join();
    bool finished() const { return finished_.load(); }
    unsigned exitCode() const { return exitCode_.load(); }

private:
    WorkerThread() = default;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::atomic<unsigned> exitCode_{0};
};
