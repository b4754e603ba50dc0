#include "cli/progress.h"

#include <cstdio>

void Progress::done(const std::string& what) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
    steps_.emplace_back(what, seconds);
    if (quiet_) return;
    std::fprintf(stderr, "velmora-batch: %s: %.3f s\n", what.c_str(), seconds);
}

void Progress::error(const std::string& message) {
    std::fprintf(stderr, "velmora-batch: error: %s\n", message.c_str());
}

void Progress::note(const std::string& text) const {
    if (!quiet_) std::fprintf(stderr, "velmora-batch: note: %s\n", text.c_str());
}
