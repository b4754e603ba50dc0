#include "ui/preview_scheduler.h"

#include <QTimer>

#include "ui/command_runner.h"

namespace {
// While a long command has the document the preview waits for it.
bool commandRunning() {
    const CommandRunner* runner = CommandRunner::main();
    return runner && runner->running();
}
}  // namespace

PreviewScheduler::PreviewScheduler(std::function<void()> run, QObject* parent)
    : QObject(parent), run_(std::move(run)) {}

void PreviewScheduler::request() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] { runNow(); });
}

void PreviewScheduler::flush() {
    if (pending_) runNow();
}

void PreviewScheduler::runNow() {
    if (!pending_) return;
    if (running_) {  // reached from a nested event loop: try again afterwards
        QTimer::singleShot(0, this, [this] { runNow(); });
        return;
    }
    if (commandRunning()) {
        QTimer::singleShot(20, this, [this] { runNow(); });
        return;
    }
    pending_ = false;
    running_ = true;
    run_();
    ++runs_;
    running_ = false;
}
