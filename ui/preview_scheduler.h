#pragma once
// Live previews on large pictures: a burst of slider moves collapses into
// one stage run with the latest positions. A request made while a run is
// going on (or before the event loop gets back) schedules exactly one more
// run, so the picture after the last move is the one every move would give.

#include <QObject>
#include <functional>

class PreviewScheduler : public QObject {
public:
    explicit PreviewScheduler(std::function<void()> run, QObject* parent = nullptr);
    ~PreviewScheduler() override;

    // Asks for a run on the next pass of the event loop.
    void request();
    // Runs at once if a run is pending (used before reading results).
    void flush();
    // flush on every scheduler: before a step of the edit history is taken
    // or put back, every preview asked for has been made.
    static void flushAll();
    static bool anyPending();
    bool pending() const { return pending_; }
    int runs() const { return runs_; }

private:
    void runNow();

    std::function<void()> run_;
    bool pending_ = false;
    bool running_ = false;
    int runs_ = 0;
};
