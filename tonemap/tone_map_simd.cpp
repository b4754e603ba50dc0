#include "tonemap/tone_map_simd.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/vector_math.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw,fma")
namespace tonemap_avx512 {
#include "core/simd_ops_avx512.inc"
#include "core/vector_math.inc"
#include "tonemap/tone_map_kernels.inc"
}  // namespace tonemap_avx512
#pragma GCC pop_options
#pragma GCC diagnostic pop

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace tonemap_avx2 {
#include "core/simd_ops_avx2.inc"
#include "core/vector_math.inc"
#include "tonemap/tone_map_kernels.inc"
}  // namespace tonemap_avx2
#pragma GCC pop_options

namespace tonemap_simd {

void baseRow(SimdLevel level, const float* ell, std::ptrdiff_t stride, std::int32_t width,
             std::int32_t height, std::int32_t y, const double* kernel, float* base) {
    if (level == SimdLevel::Avx512) tonemap_avx512::baseRowKernel(ell, stride, width, height, y, kernel, base);
    else tonemap_avx2::baseRowKernel(ell, stride, width, height, y, kernel, base);
}

}  // namespace tonemap_simd
