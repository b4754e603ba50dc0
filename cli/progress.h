#pragma once
// Progress and error lines on standard error.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

class Progress {
public:
    explicit Progress(bool quiet) : quiet_(quiet) {}

    // Times one step; done() prints "what: N.NNN s" unless quiet, and keeps
    // the time for steps().
    void start() { begin_ = std::chrono::steady_clock::now(); }
    void done(const std::string& what);
    const std::vector<std::pair<std::string, double>>& steps() const { return steps_; }

    // A remark on what was just done, unless quiet.
    void note(const std::string& text) const;

    // Always printed: one line naming what failed.
    static void error(const std::string& message);

private:
    bool quiet_;
    std::chrono::steady_clock::time_point begin_{};
    std::vector<std::pair<std::string, double>> steps_;
};
