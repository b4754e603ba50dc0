#pragma once
// Which vector instruction set the heavy pixel kernels use. Chosen once from
// what the processor offers; VELMORA_SIMD=scalar|avx2|avx512 or setSimdLevel
// can lower it (tests run the scalar path that way). A build configured with
// VELMORA_VECTOR_KERNELS=OFF defines VELMORA_SCALAR_ONLY: it holds no vector
// code, for any processor, and every kernel runs its scalar loop.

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
