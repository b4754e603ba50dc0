/*
 * Measures two lower bounds for kernel times: pure exponential arithmetic and plain memory
 * copying. The exponential kernel is built once per instruction set in its own namespace, and
 * expFloorSeconds picks one at run time from simdLevel. machineEfficiency runs that same loop on
 * one and on several threads to see how the cores scale. Results depend on the thread limit in
 * force at the call.
 */
#include "bench/floor_bench.h"

#include <benchmark/benchmark.h>
#ifndef VELMORA_SCALAR_ONLY
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/image.h"
#include "core/parallel.h"
#include "core/simd_dispatch.h"
#include "core/vector_math.h"

#ifndef VELMORA_SCALAR_ONLY
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw,fma")
namespace floor_avx512 {
#include "core/simd_ops_avx512.inc"
#include "core/vector_math.inc"
#include "exp_floor_kernel.inc"
}  // namespace floor_avx512
#pragma GCC pop_options
#pragma GCC diagnostic pop

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace floor_avx2 {
#include "core/simd_ops_avx2.inc"
#include "core/vector_math.inc"
#include "exp_floor_kernel.inc"
}  // namespace floor_avx2
#pragma GCC pop_options
#endif

namespace {

double expManyScalar(std::int64_t count) {
    double x = -20.0, acc = 0.0;
    for (std::int64_t i = 0; i < count; ++i) {
        acc += std::exp(x);
        // The argument climbs from -20 to just under -4 in 65536 steps of 1/4096, then starts
        // again, so exp neither overflows nor reaches denormals however large count is.
        x = (i & 65535) == 0 ? -20.0 : x + 1.0 / 4096.0;
    }
    return acc;
}

}  // namespace

double expFloorSeconds(std::int64_t pixels, int runs) {
    [[maybe_unused]] const SimdLevel level = simdLevel();
    // Rows of pixels handed out like the kernel's rows.
    const std::int32_t rows = 1024;
    // Pixels per row are rounded up before the multiplication: 2^18 pixels give 256 per row, or
    // 186624 exponentials, while 1000 pixels still cost 1024.
    const std::int64_t perRow = (pixels + rows - 1) / rows * 729;
    // One slot per row lets threads store results without locking, and keeps the sums observable
    // so the work is not optimised away.
    std::vector<double> sink(rows);
    return bestOf(runs, [&] {
        parallelRows(rows, [&](std::int32_t r) {
            double& result = sink[std::size_t(r)];
#ifndef VELMORA_SCALAR_ONLY
            if (level == SimdLevel::Avx512) return void(result = floor_avx512::expMany(perRow));
            if (level == SimdLevel::Avx2) return void(result = floor_avx2::expMany(perRow));
#endif
            result = expManyScalar(perRow);
        });
        benchmark::DoNotOptimize(sink.data());
    });
}

double machineEfficiency(int threads) {
    static std::map<int, double> known;
    const auto found = known.find(threads);
    if (found != known.end()) return found->second;
    const int before = threadLimit();
    constexpr std::int64_t kPixels = 1 << 18;
    setThreadLimit(1);
    const double one = expFloorSeconds(kPixels);
    setThreadLimit(threads);
    // Read back because threads may be 0, meaning all cores. With one = 0.8 s, many = 0.25 s and p
    // = 4 the efficiency is 0.8.
    const int p = threadLimit();
    const double many = expFloorSeconds(kPixels);
    setThreadLimit(before);
    return known[threads] = one / (double(p) * many);
}

double copyFloorSeconds(std::size_t readBytes, std::size_t writeBytes, int runs) {
    // A memcpy moving as many bytes as the pass reads and writes together.
    const std::size_t bytes = (readBytes + writeBytes) / 2;
    // Filling both buffers here touches their pages before the clock starts, so page faults stay
    // out of the copy's time.
    std::vector<unsigned char> src(bytes, 1), dst(bytes, 0);
    return bestOf(runs, [&] {
        copyBytes(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
    });
}

namespace {

void BM_ExpFloor1MP(benchmark::State& state) {
    setThreadLimit(int(state.range(0)));
    for (auto _ : state) state.SetIterationTime(expFloorSeconds(1 << 20));
    setThreadLimit(0);
}
BENCHMARK(BM_ExpFloor1MP)->Arg(1)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
