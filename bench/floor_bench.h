#pragma once
// What this machine allows at best, on the threads setThreadLimit leaves.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

// Seconds for 729 vectorised double exponentials per pixel of `pixels`
// pixels, spread over the threads, with the arguments in registers.
double expFloorSeconds(std::int64_t pixels, int runs = 3);
// Seconds for a plain parallel copy moving as many bytes as a pass that reads
// `readBytes` and writes `writeBytes` (half the sum each way).
double copyFloorSeconds(std::size_t readBytes, std::size_t writeBytes, int runs = 5);

// How well this machine's cores scale on pure register arithmetic (the
// exponential floor): t1 / (p tp) on p threads (0 = all cores), measured
// once per thread count. A kernel's efficiency divided by this is the part
// of its loss that is its own and not the machine's.
double machineEfficiency(int threads);

// Seconds of the fastest of `runs` calls of fn.
template <typename Fn>
double bestOf(int runs, Fn&& fn) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// The fastest of `rounds` calls of a and of b, taken in turns: on a machine
// whose speed drifts, a kernel and its floor then see the same moments.
struct SideBySide {
    double a, b;
};
template <typename A, typename B>
SideBySide bestInTurns(int rounds, A&& a, B&& b) {
    SideBySide best{1e300, 1e300};
    for (int r = 0; r < rounds; ++r) {
        best.a = std::min(best.a, bestOf(1, a));
        best.b = std::min(best.b, b());
    }
    return best;
}
