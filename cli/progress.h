#pragma once
// Progress and error lines on standard error. Each step ends with one line
// "velmora-batch: STEP: N.NNN s". On a terminal that line appears when the
// step starts and is redrawn while it runs with the time so far and, for
// steps that report it, how far they have come.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class Progress {
public:
    // How far the running step has come, in [0, 1]; below 0 when unknown.
    using Fraction = std::function<double()>;

    // quiet: only errors. live: out is a terminal (see isTerminal).
    Progress(bool quiet, bool live, std::FILE* out = stderr);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void start(const std::string& what, Fraction fraction = {});
    // The step's closing line, under another name when one is given; its
    // time is kept for steps().
    void done(const std::string& finalWhat = {});
    // Ends the running step's line without a time, then the error line.
    void fail(const std::string& message);
    const std::vector<std::pair<std::string, double>>& steps() const { return steps_; }

    // A remark on what was just done, unless quiet.
    void note(const std::string& text) const;

    // Always printed: one line naming what failed.
    static void error(const std::string& message, std::FILE* out = stderr);
    static bool isTerminal(std::FILE* out);

    // How often a live line is redrawn.
    static constexpr std::chrono::milliseconds kRedraw{200};

private:
    std::string liveText() const;
    void stopRedrawing();

    const bool quiet_;
    const bool live_;
    std::FILE* const out_;
    std::string what_;
    Fraction fraction_;
    std::chrono::steady_clock::time_point begin_{};
    bool running_ = false;  // a step is open
    std::vector<std::pair<std::string, double>> steps_;

    std::thread redraw_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRedraw_ = false;
};
