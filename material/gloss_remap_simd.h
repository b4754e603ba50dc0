#pragma once
// Vector kernel of the gloss remap.

#include <cstdint>

#include "core/simd_dispatch.h"
#include "core/vector_math.h"
#include "material/gloss_remap.h"

// The remap of pixels [0, n) of the given runs; `power` holds the tables for
// the curve's exponent. A vector instruction set only.
void remapGlossRun(SimdLevel level, const GlossCurve& curve, const vmath::GammaTables& power, const ColorF* src,
                   const float* lum, const ColorB* matte, float* out, ColorF* dst, std::int64_t n);
