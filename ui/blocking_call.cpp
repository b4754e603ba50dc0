#include "ui/blocking_call.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Calls waiting for the window's thread. The posted event carries nothing:
// the call and its end pass through this lock alone, so the thread checker
// sees every hand-off, whatever the toolkit's event queue does inside.
struct Pending {
    const std::function<void()>* call = nullptr;
    bool done = false;
};

std::mutex pendingLock;
std::condition_variable pendingRan;
std::deque<Pending*> pendingCalls;

void runPendingCalls() {
    for (;;) {
        Pending* next = nullptr;
        {
            const std::lock_guard<std::mutex> guard(pendingLock);
            if (pendingCalls.empty()) return;
            next = pendingCalls.front();
            pendingCalls.pop_front();
        }
        (*next->call)();
        {
            const std::lock_guard<std::mutex> guard(pendingLock);
            next->done = true;
        }
        pendingRan.notify_all();
    }
}

}  // namespace

void callAndWait(QObject* context, const std::function<void()>& call) {
    Pending pending;
    pending.call = &call;
    {
        const std::lock_guard<std::mutex> guard(pendingLock);
        pendingCalls.push_back(&pending);
    }
    // Whichever event runs first runs every call waiting by then.
    QObject* target = context ? context : QCoreApplication::instance();
    QMetaObject::invokeMethod(target, [] { runPendingCalls(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> wait(pendingLock);
    pendingRan.wait(wait, [&] { return pending.done; });
}
