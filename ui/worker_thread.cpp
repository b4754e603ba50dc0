/*
 * Runs a function on its own thread and keeps its result for the handle's owner.
 */
#include "ui/worker_thread.h"

std::unique_ptr<WorkerThread> WorkerThread::start(Entry entry, void* argument) {
    std::unique_ptr<WorkerThread> w(new WorkerThread);
    WorkerThread* self = w.get();
    self->thread_ = std::thread([self, entry, argument] {
        // Stored before finished_, so a caller that sees finished() true reads the final code.
        self->exitCode_.store(entry(argument));
        self->finished_.store(true);
    });
    return w;
}

WorkerThread::~WorkerThread() { join(); }

void WorkerThread::join() {
    if (thread_.joinable()) thread_.join();
}
