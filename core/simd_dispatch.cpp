/*
 * Detects the processor's best vector level once, then holds a current level that the environment
 * or a call can lower. Both are capped with std::min, so the enum must stay ordered from weakest
 * to strongest.
 */
#include "core/simd_dispatch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

SimdLevel probe() {
#ifdef VELMORA_SCALAR_ONLY
    return SimdLevel::Scalar;
#else
    __builtin_cpu_init();
    // All five features are required together; a processor lacking one of them is tried for AVX2
    // next.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("fma"))
        return SimdLevel::Avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return SimdLevel::Avx2;
    return SimdLevel::Scalar;
#endif
}

SimdLevel fromEnvironment(SimdLevel best) {
    const char* env = std::getenv("VELMORA_SIMD");
    if (!env) return best;
    // Unrecognised text leaves the best level in place.
    SimdLevel wanted = best;
    if (std::strcmp(env, "scalar") == 0) wanted = SimdLevel::Scalar;
    else if (std::strcmp(env, "avx2") == 0) wanted = SimdLevel::Avx2;
    else if (std::strcmp(env, "avx512") == 0) wanted = SimdLevel::Avx512;
    // Asking for avx512 on an AVX2 processor gives avx2.
    return std::min(wanted, best);
}

std::atomic<int>& current() {
    // Initialised on first use, so later changes to the variable have no effect.
    static std::atomic<int> level{int(fromEnvironment(detectedSimdLevel()))};
    return level;
}

}  // namespace

SimdLevel detectedSimdLevel() {
    static const SimdLevel best = probe();
    return best;
}

SimdLevel simdLevel() { return SimdLevel(current().load(std::memory_order_relaxed)); }

void setSimdLevel(SimdLevel level) { current().store(int(std::min(level, detectedSimdLevel()))); }

const char* simdLevelName(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx512: return "avx512";
        case SimdLevel::Avx2: return "avx2";
        default: return "scalar";
    }
}
