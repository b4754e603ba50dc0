#include "core/parallel.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> gThreadLimit{0};
}

void setThreadLimit(int threads) {
    // More threads than processors only queue, and the threading runtime
    // fails on absurd counts.
    gThreadLimit.store(threads > 0 ? std::min(threads, omp_get_num_procs()) : 0);
}

int threadLimit() {
    const int limit = gThreadLimit.load();
    return limit > 0 ? limit : omp_get_max_threads();
}
