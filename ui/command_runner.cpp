#include "ui/command_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <mutex>
#include <vector>

#include "core/stage_backup.h"
#include "ui/controls.h"
#include "ui/picture_drawing.h"

namespace {

CommandRunner*& mainRunner() {
    static CommandRunner* runner = nullptr;
    return runner;
}

std::function<void()>& startHook() {
    static std::function<void()> hook;
    return hook;
}

bool& waitForEnd() {
    static bool wait = false;
    return wait;
}

// Commands whose work has ended, waiting for the window's thread.
struct Ended {
    CommandRunner* runner;
    CommandRunner::Outcome outcome;
};

std::mutex& endedLock() {
    static std::mutex lock;
    return lock;
}

std::vector<Ended>& endedCommands() {
    static std::vector<Ended> ended;
    return ended;
}

CommandRunner::Outcome runGuarded(const std::function<bool()>& work, const JobControl& job) {
    CommandRunner::Outcome outcome = CommandRunner::Outcome::Failed;
    try {
        outcome = work() ? CommandRunner::Outcome::Finished : CommandRunner::Outcome::Refused;
    } catch (const JobCancelled&) {
        outcome = CommandRunner::Outcome::Cancelled;
    } catch (...) {
        outcome = CommandRunner::Outcome::Failed;
    }
    // Cancel asked after the last loop still means the user wants the
    // document as it was.
    if (job.cancelRequested()) outcome = CommandRunner::Outcome::Cancelled;
    return outcome;
}

}  // namespace

CommandRunner* CommandRunner::main() { return mainRunner(); }
void CommandRunner::setMain(CommandRunner* runner) { mainRunner() = runner; }
void CommandRunner::setStartHook(std::function<void()> hook) { startHook() = std::move(hook); }
void CommandRunner::setWaitForEnd(bool wait) { waitForEnd() = wait; }

CommandRunner::CommandRunner(QWidget* window, Strip strip, std::function<void(bool)> enableControls)
    : QObject(window), window_(window), strip_(strip), enableControls_(std::move(enableControls)),
      clock_(std::make_unique<QElapsedTimer>()) {
    delay_ = new QTimer(this);
    delay_->setSingleShot(true);
    delay_->setInterval(kStatusDelayMs);
    QObject::connect(delay_, &QTimer::timeout, this, [this] { showStatus(); });
    ticker_ = new QTimer(this);
    ticker_->setInterval(100);
    QObject::connect(ticker_, &QTimer::timeout, this, [this] { updateStatus(); });
    if (strip_.cancel) QObject::connect(strip_.cancel, &QPushButton::clicked, this, [this] { cancel(); });
    for (QWidget* w : {static_cast<QWidget*>(strip_.name), static_cast<QWidget*>(strip_.progress),
                       static_cast<QWidget*>(strip_.elapsed), static_cast<QWidget*>(strip_.cancel)})
        if (w) w->hide();
}

CommandRunner::~CommandRunner() {
    if (mainRunner() == this) mainRunner() = nullptr;
    if (worker_.joinable()) {
        job_->requestCancel();
        worker_.join();
    }
    // An end not collected yet belongs to no one now.
    const std::lock_guard<std::mutex> guard(endedLock());
    std::vector<Ended>& ended = endedCommands();
    ended.erase(std::remove_if(ended.begin(), ended.end(), [this](const Ended& e) { return e.runner == this; }),
                ended.end());
}

void CommandRunner::collectEnded() {
    for (;;) {
        Ended next{};
        {
            const std::lock_guard<std::mutex> guard(endedLock());
            std::vector<Ended>& ended = endedCommands();
            if (ended.empty()) return;
            next = ended.front();
            ended.erase(ended.begin());
        }
        next.runner->end(next.outcome);
    }
}

bool CommandRunner::start(const QString& name, std::function<bool()> work, std::function<void(Outcome)> finish,
                          QWidget* keepEnabled) {
    if (running_) return false;
    running_ = true;
    finish_ = std::move(finish);
    job_ = std::make_unique<JobControl>();
    if (strip_.name) strip_.name->setText(name);
    if (strip_.progress) strip_.progress->setRange(0, 0);
    if (strip_.elapsed) strip_.elapsed->setText(QStringLiteral("0.0 s"));
    freezeFrames(true);
    if (enableControls_) enableControls_(false);
    if (keepEnabled) keepEnabled->setEnabled(true);
    clock_->start();
    delay_->start();
    JobControl* job = job_.get();
    worker_ = std::thread([this, job, work = std::move(work)] {
        Outcome outcome = Outcome::Failed;
        {
            JobScope scope(*job);
            if (startHook()) startHook()();
            outcome = runGuarded(work, *job);
        }
        {
            const std::lock_guard<std::mutex> guard(endedLock());
            endedCommands().push_back({this, outcome});
        }
        // The event carries nothing: the end passes through the lock above,
        // where the thread checker sees it, not through the toolkit's queue.
        QMetaObject::invokeMethod(this, [] { collectEnded(); }, Qt::QueuedConnection);
    });
    if (waitForEnd()) waitUntilEnded();
    return true;
}

void CommandRunner::cancel() {
    if (running_ && job_) job_->requestCancel();
}

void CommandRunner::waitUntilEnded() {
    while (running_) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void CommandRunner::showStatus() {
    if (!running_) return;
    updateStatus();
    for (QWidget* w : {static_cast<QWidget*>(strip_.name), static_cast<QWidget*>(strip_.progress),
                       static_cast<QWidget*>(strip_.elapsed), static_cast<QWidget*>(strip_.cancel)})
        if (w) w->show();
    if (strip_.cancel) strip_.cancel->setEnabled(!job_->committed());
    ticker_->start();
}

void CommandRunner::updateStatus() {
    if (!job_) return;
    // Past its last step that cannot be undone a command can no longer be cancelled.
    if (strip_.cancel && job_->committed()) strip_.cancel->setEnabled(false);
    if (strip_.progress) {
        // The bar counts in ints: a share of a thousand whatever the rows.
        double fraction = job_->kernelFraction();
        if (fraction < 0.0) {
            const std::int64_t total = job_->rowsTotal();
            if (total > 0)
                fraction = double(std::min(job_->rowsDone(), total)) / double(total);
        }
        if (fraction >= 0.0) {
            strip_.progress->setRange(0, 1000);
            strip_.progress->setValue(int(fraction * 1000.0));
        }
    }
    if (strip_.elapsed)
        strip_.elapsed->setText(QString::asprintf("%.1f s", double(clock_->elapsed()) / 1000.0));
}

void CommandRunner::end(Outcome outcome) {
    if (worker_.joinable()) worker_.join();
    delay_->stop();
    ticker_->stop();
    for (QWidget* w : {static_cast<QWidget*>(strip_.name), static_cast<QWidget*>(strip_.progress),
                       static_cast<QWidget*>(strip_.elapsed), static_cast<QWidget*>(strip_.cancel)})
        if (w) w->hide();
    std::function<void(Outcome)> finish = std::move(finish_);
    finish_ = nullptr;
    // The document is the window's again before the command's end reads it
    // or draws it.
    running_ = false;
    setPicturesBusy(false);
    freezeFrames(false);
    if (enableControls_) enableControls_(true);
    if (finish) finish(outcome);
    if (window_) window_->update();
}

void CommandRunner::freezeFrames(bool frozen) {
    if (!window_) return;
    // The frames carry no meta-object: found by their C++ type.
    std::vector<PictureFrame*> frames;
    for (QWidget* w : window_->findChildren<QWidget*>())
        if (auto* frame = dynamic_cast<PictureFrame*>(w)) frames.push_back(frame);
    if (frozen) {
        // What each frame shows now is what it shows until the end: the
        // worker may be rewriting any picture.
        for (PictureFrame* frame : frames) frame->freeze();
        setPicturesBusy(true);
    } else {
        for (PictureFrame* frame : frames) frame->thaw();
    }
}

void runCommand(const QString& name, std::function<bool()> work,
                std::function<void(CommandRunner::Outcome)> finish, QWidget* keepEnabled) {
    if (CommandRunner* runner = CommandRunner::main()) {
        // One command at a time (the controls that start another are
        // disabled): a second one ends at once as if cancelled, so that
        // whatever its stage moved aside comes back.
        if (runner->running()) {
            if (finish) finish(CommandRunner::Outcome::Cancelled);
            return;
        }
        runner->start(name, std::move(work), std::move(finish), keepEnabled);
        return;
    }
    JobControl job;
    JobScope scope(job);
    CommandRunner::Outcome outcome = runGuarded(work, job);
    if (finish) finish(outcome);
}

void restoreUnlessFinished(StageBackup& backup, EditDocument& doc, CommandRunner::Outcome outcome) {
    switch (outcome) {
        case CommandRunner::Outcome::Finished: break;
        case CommandRunner::Outcome::Refused: backup.restoreAfterRefusal(doc); break;
        case CommandRunner::Outcome::Failed:
        case CommandRunner::Outcome::Cancelled: backup.restore(doc); break;
    }
}
