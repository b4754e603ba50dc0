#pragma once
// What this machine allows at best, on the threads setThreadLimit leaves.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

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

// The fastest of `rounds` results of each of `runs` (each returns its own
// seconds), the runs taken in turns within every round.
template <std::size_t N>
std::array<double, N> bestOfEachInTurns(int rounds, const std::array<std::function<double()>, N>& runs) {
    std::array<double, N> best;
    best.fill(1e300);
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < N; ++i) best[i] = std::min(best[i], runs[i]());
    return best;
}
