/*
 * Times named steps and prints them to a stream, with a second thread redrawing the open step's
 * line when the output is live. start opens a step and launches that thread; done and fail stop it
 * before they print, so a late redraw cannot overwrite their line. The fields the thread reads are
 * set before it starts and stay unchanged until it is joined, so the mutex has only stopRedraw_ to
 * guard.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

// Back to the line's start; what the new text does not cover is erased.
constexpr const char* kReturn = "\r";
constexpr const char* kEraseRest = "\033[K";

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// Quiet overrides live, so later code can test live_ alone before drawing.
Progress::Progress(bool quiet, bool live, std::FILE* out) : quiet_(quiet), live_(live && !quiet), out_(out) {}

Progress::~Progress() {
    // A joinable std::thread must not be destroyed, so a step left open is joined here.
    if (running_ && live_) {
        stopRedrawing();
        std::fprintf(out_, "\n");
        std::fflush(out_);
    }
}

bool Progress::isTerminal(std::FILE* out) { return out && isatty(fileno(out)) == 1; }

std::string Progress::liveText() const {
    char line[64];
    const double f = fraction_ ? fraction_() : -1.0;
    // The percentage is rounded down and capped: 0.999 shows 99%, and 100% appears only once the
    // fraction reaches 1.
    if (f >= 0.0)
        std::snprintf(line, sizeof line, ": %3d%% %.1f s", int(std::floor(100.0 * std::min(1.0, f))),
                      secondsSince(begin_));
    else
        std::snprintf(line, sizeof line, ": %.1f s", secondsSince(begin_));
    return "velmora-batch: " + what_ + line;
}

void Progress::start(const std::string& what, Fraction fraction) {
    if (running_) done();
    what_ = what;
    fraction_ = std::move(fraction);
    begin_ = std::chrono::steady_clock::now();
    running_ = true;
    if (!live_) return;
    std::fprintf(out_, "%s%s%s", kReturn, liveText().c_str(), kEraseRest);
    std::fflush(out_);
    stopRedraw_ = false;
    redraw_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait gives false on a timeout, which redraws, and true once stopRedraw_ is set,
        // which ends the thread.
        while (!wake_.wait_for(lock, kRedraw, [this] { return stopRedraw_; })) {
            std::fprintf(out_, "%s%s%s", kReturn, liveText().c_str(), kEraseRest);
            std::fflush(out_);
        }
    });
}

void Progress::stopRedrawing() {
    if (!redraw_.joinable()) return;
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the thread's
        // test and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stopRedraw_ = true;
    }
    wake_.notify_all();
    redraw_.join();
}

void Progress::done(const std::string& finalWhat) {
    if (!running_) return;
    running_ = false;
    stopRedrawing();
    const double seconds = secondsSince(begin_);
    const std::string& what = finalWhat.empty() ? what_ : finalWhat;
    // Kept even when quiet, so steps() is complete without any output.
    steps_.emplace_back(what, seconds);
    if (quiet_) return;
    std::fprintf(out_, "%svelmora-batch: %s: %.3f s%s\n", live_ ? kReturn : "", what.c_str(), seconds,
                 live_ ? kEraseRest : "");
    std::fflush(out_);
}

void Progress::fail(const std::string& message) {
    if (running_ && live_) {
        stopRedrawing();
        std::fprintf(out_, "\n");
    }
    running_ = false;
    error(message, out_);
}

void Progress::error(const std::string& message, std::FILE* out) {
    std::fprintf(out, "velmora-batch: error: %s\n", message.c_str());
    std::fflush(out);
}

void Progress::note(const std::string& text) const {
    if (quiet_) return;
    std::fprintf(out_, "velmora-batch: note: %s\n", text.c_str());
    std::fflush(out_);
}
