/*
 * Picks the instruction level as the lowest of three: what the processor offers, what the
 * environment asks for, and an atomic cap. The first two are settled on first use and kept in
 * function statics, while the cap is read on every call and so can change while running.
 */
#include "analysis/kernel_isa.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

KernelIsa detect() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return KernelIsa::Avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return KernelIsa::Avx2;
    return KernelIsa::Scalar;
}

KernelIsa fromEnvironment(KernelIsa supported) {
    const char* value = std::getenv("VELMORA_KERNEL_ISA");
    if (!value) return supported;
    KernelIsa wanted = supported;
    if (std::strcmp(value, "scalar") == 0) wanted = KernelIsa::Scalar;
    else if (std::strcmp(value, "avx2") == 0) wanted = KernelIsa::Avx2;
    else if (std::strcmp(value, "avx512") == 0) wanted = KernelIsa::Avx512;
    // The enum values rise with capability, so a request can only lower the level: avx512 on an
    // AVX2 machine stays Avx2, and an unknown word changes nothing.
    return int(wanted) < int(supported) ? wanted : supported;
}

std::atomic<int> gLimit{int(KernelIsa::Avx512)};

}  // namespace

KernelIsa supportedKernelIsa() {
    static const KernelIsa supported = detect();
    return supported;
}

KernelIsa kernelIsa() {
    static const KernelIsa base = fromEnvironment(supportedKernelIsa());
    const int limit = gLimit.load(std::memory_order_relaxed);
    return int(base) < limit ? base : KernelIsa(limit);
}

KernelIsa setKernelIsaLimit(KernelIsa limit) { return KernelIsa(gLimit.exchange(int(limit))); }

const char* kernelIsaName(KernelIsa isa) {
    switch (isa) {
        case KernelIsa::Avx512: return "avx512";
        case KernelIsa::Avx2: return "avx2";
        default: return "scalar";
    }
}
