#pragma once
// Which vector instruction set the heavy pixel kernels use. Chosen once from
// what the processor offers; VELMORA_SIMD=scalar|avx2|avx512 or setSimdLevel
// can lower it (tests run the scalar path that way).

enum class SimdLevel { Scalar = 0, Avx2 = 1, Avx512 = 2 };

// The best level this processor supports.
SimdLevel detectedSimdLevel();
// The level kernels use now: the detected one, capped by VELMORA_SIMD and setSimdLevel.
SimdLevel simdLevel();
// Caps the level (never raises it above what the processor supports).
void setSimdLevel(SimdLevel level);
const char* simdLevelName(SimdLevel level);
