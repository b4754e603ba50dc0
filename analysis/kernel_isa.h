#pragma once
// Which vector instructions the heavy pixel kernels (blur, bilateral filter,
// shading, gloss) may use. Chosen once from what the processor offers; the
// environment variable VELMORA_KERNEL_ISA (scalar, avx2, avx512) or
// setKernelIsaLimit lowers the choice, so the plain path stays reachable and
// both paths can be compared on one machine.

enum class KernelIsa { Scalar = 0, Avx2 = 1, Avx512 = 2 };

// The best level this processor runs (AVX2 needs FMA too; AVX-512 needs F, BW,
// DQ and VL).
KernelIsa supportedKernelIsa();

// The level the kernels use now: the supported one, lowered by the
// environment variable and by setKernelIsaLimit.
KernelIsa kernelIsa();

// Caps the level (a level above the supported one is clamped). Returns the
// previous cap.
KernelIsa setKernelIsaLimit(KernelIsa limit);

const char* kernelIsaName(KernelIsa isa);
