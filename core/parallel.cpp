#include "core/parallel.h"

#include <atomic>

namespace {
std::atomic<int> gThreadLimit{0};
}

void setThreadLimit(int threads) { gThreadLimit.store(threads > 0 ? threads : 0); }

int threadLimit() {
    const int limit = gThreadLimit.load();
    return limit > 0 ? limit : omp_get_max_threads();
}
