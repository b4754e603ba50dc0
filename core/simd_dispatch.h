#pragma once
// Which vector instruction set the heavy pixel kernels use. Chosen once from
// what the processor offers; VELMORA_SIMD=scalar|avx2|avx512 or setSimdLevel
// can lower it (tests run the scalar path that way). A build without vector
// kernels (VELMORA_SCALAR_ONLY, for any processor) always runs the scalar one.

enum class SimdLevel { Scalar = 0, Avx2 = 1, Avx512 = 2 };

// The best level this processor supports.
SimdLevel detectedSimdLevel();
// The level kernels use now: the detected one, capped by VELMORA_SIMD and setSimdLevel.
SimdLevel simdLevel();
// Caps the level (never raises it above what the processor supports).
void setSimdLevel(SimdLevel level);
const char* simdLevelName(SimdLevel level);

// Plain loops the compiler vectorises, built once per instruction set.
#ifdef VELMORA_SCALAR_ONLY
#define VELMORA_CLONES
#else
#define VELMORA_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
