#include "material/gloss_remap_simd.h"

#ifndef VELMORA_SCALAR_ONLY
#include <immintrin.h>
#endif

#include <cmath>
#include <cstddef>

// Without padding, element c of pixel i lies at 3i + c.
static_assert(sizeof(ColorF) == 3 * sizeof(float) && sizeof(ColorB) == 3, "pixels are packed element runs");

#ifndef VELMORA_SCALAR_ONLY
// GCC 12 reports its own AVX-512 intrinsics' placeholder operands as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw,fma")
namespace gloss_avx512 {
#include "core/simd_ops_avx512.inc"
#include "core/vector_math.inc"
#include "material/gloss_remap_kernels.inc"
}  // namespace gloss_avx512
#pragma GCC pop_options
#pragma GCC diagnostic pop

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace gloss_avx2 {
#include "core/simd_ops_avx2.inc"
#include "core/vector_math.inc"
#include "material/gloss_remap_kernels.inc"
}  // namespace gloss_avx2
#pragma GCC pop_options
#else
// Only the scalar level is ever asked for, which never comes here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif

void remapGlossRun(SimdLevel level, const GlossCurve& curve, const vmath::GammaTables& power, const ColorF* src,
                   const float* lum, const ColorB* matte, float* out, ColorF* dst, std::int64_t n) {
#ifndef VELMORA_SCALAR_ONLY
    // Any level but Avx512 lands in the AVX2 kernel, even Scalar, so the caller must branch off
    // Scalar first.
    if (level == SimdLevel::Avx512) gloss_avx512::remapRunKernel(curve, power, src, lum, matte, out, dst, n);
    else gloss_avx2::remapRunKernel(curve, power, src, lum, matte, out, dst, n);
#endif
}
