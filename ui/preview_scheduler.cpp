#include "ui/preview_scheduler.h"

#include <QTimer>
#include <algorithm>
#include <vector>

#include "ui/command_runner.h"

namespace {
// While a long command has the document the preview waits for it.
bool commandRunning() {
    const CommandRunner* runner = CommandRunner::main();
    return runner && runner->running();
}

std::vector<PreviewScheduler*>& schedulers() {
    static std::vector<PreviewScheduler*> all;
    return all;
}
}  // namespace

PreviewScheduler::PreviewScheduler(std::function<void()> run, QObject* parent)
    : QObject(parent), run_(std::move(run)) {
    schedulers().push_back(this);
}

PreviewScheduler::~PreviewScheduler() { std::erase(schedulers(), this); }

bool PreviewScheduler::anyPending() {
    return std::any_of(schedulers().begin(), schedulers().end(), [](const PreviewScheduler* s) { return s->pending(); });
}

void PreviewScheduler::flushAll() {
    // A run may end a page and its scheduler: work on a copy of the list.
    const std::vector<PreviewScheduler*> all = schedulers();
    for (PreviewScheduler* s : all)
        if (std::find(schedulers().begin(), schedulers().end(), s) != schedulers().end()) s->flush();
}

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
