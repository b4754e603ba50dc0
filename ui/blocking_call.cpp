#include "ui/blocking_call.h"

#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <memory>
#include <mutex>

void callAndWait(QObject* context, const std::function<void()>& call) {
    struct Handoff {
        std::mutex lock;
        std::condition_variable ran;
        bool done = false;
    };
    auto handoff = std::make_shared<Handoff>();
    QMetaObject::invokeMethod(
        context,
        [handoff, &call] {
            call();
            const std::lock_guard<std::mutex> guard(handoff->lock);
            handoff->done = true;
            handoff->ran.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> wait(handoff->lock);
    handoff->ran.wait(wait, [&] { return handoff->done; });
}
