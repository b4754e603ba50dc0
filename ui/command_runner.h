#pragma once
// Every long command of the window runs through here: its work on a worker
// thread, its end back on the window's thread. While it runs the picture
// frames show what they showed when it started, the controls that would
// change the document are disabled, and after a quarter of a second the
// status strip shows the command's name, its progress, the time it has
// taken and a Cancel button.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <thread>

#include "core/job_control.h"

class QElapsedTimer;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

class CommandRunner : public QObject {
public:
    // Refused: the work said no (false), as a stage does when what it needs
    // is missing. Failed: it threw.
    enum class Outcome { Finished, Refused, Failed, Cancelled };
    // What the window gives the runner: its status strip widgets and how to
    // switch the controls that change the document.
    struct Strip {
        QLabel* name = nullptr;
        QProgressBar* progress = nullptr;
        QLabel* elapsed = nullptr;
        QPushButton* cancel = nullptr;
    };

    CommandRunner(QWidget* window, Strip strip, std::function<void(bool)> enableControls);
    ~CommandRunner() override;

    // Starts work on the worker. finish runs on the window's thread once the work has ended, with
    // how it ended. False when a command is already running. keepEnabled, when given, stays
    // enabled: a live preview's own page, which holds its moves until the end.
    bool start(const QString& name, std::function<bool()> work, std::function<void(Outcome)> finish,
               QWidget* keepEnabled = nullptr);
    bool running() const { return running_; }
    void cancel();
    // Keeps the event loop going until the command has ended.
    void waitUntilEnded();
    const JobControl* job() const { return job_.get(); }

    // The runner of the main window (null while there is none): the pages'
    // commands go through it.
    static CommandRunner* main();
    static void setMain(CommandRunner* runner);

    // Runs on the worker before the work (tests hold the command there).
    static void setStartHook(std::function<void()> hook);
    // When set, start returns only once the command has ended (the event
    // loop keeps running meanwhile); for tests that read results at once.
    static void setWaitForEnd(bool wait);

    static constexpr int kStatusDelayMs = 250;

private:
    void showStatus();
    void updateStatus();
    void end(Outcome outcome);
    // Ends, on the window's thread, every command whose work has ended.
    static void collectEnded();
    void freezeFrames(bool frozen);

    QWidget* window_;
    Strip strip_;
    std::function<void(bool)> enableControls_;
    std::function<void(Outcome)> finish_;
    std::unique_ptr<JobControl> job_;
    std::thread worker_;
    bool running_ = false;
    QTimer* delay_ = nullptr;
    QTimer* ticker_ = nullptr;
    std::unique_ptr<QElapsedTimer> clock_;
};

// Runs a page's command through the main window's runner, or on the spot
// when there is no main window.
void runCommand(const QString& name, std::function<bool()> work,
                std::function<void(CommandRunner::Outcome)> finish, QWidget* keepEnabled = nullptr);

class EditDocument;
class StageBackup;
// A stage's end: the backup is dropped when it finished, its pictures come
// back when it refused, everything comes back otherwise.
void restoreUnlessFinished(StageBackup& backup, EditDocument& doc, CommandRunner::Outcome outcome);
