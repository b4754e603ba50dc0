#include "tonemap/tone_map_simd.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/vector_math.h"
#include "tonemap/tone_curve.h"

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

bool differencesAvoidExtremes(const float* ell, std::size_t n) {
    // Two distinct floats of magnitude at most 2^99 differ by at most 2^100;
    // floats that are 0 or at least 2^-70 in magnitude differ by 0 or at
    // least 2^-94 (one step of the smaller binade involved).
    for (std::size_t i = 0; i < n; ++i) {
        const float a = std::fabs(ell[i]);
        if (!(a <= 0x1p99f) || (a != 0.0f && a < 0x1p-70f)) return false;
    }
    return true;
}

void baseRow(SimdLevel level, bool exactProduct, const float* ell, const double* ellD, std::ptrdiff_t stride,
             std::int32_t width, std::int32_t height, std::int32_t y, const double* kernel, float* base) {
    if (level == SimdLevel::Avx512)
        tonemap_avx512::baseRowDispatch(exactProduct, ell, ellD, stride, width, height, y, kernel, base);
    else tonemap_avx2::baseRowDispatch(exactProduct, ell, ellD, stride, width, height, y, kernel, base);
}

void curve(SimdLevel level, const float* lw, std::size_t n, float scale, float white, float* ld) {
    switch (level) {
        case SimdLevel::Avx512: tonemap_avx512::curveArray(lw, n, scale, white, ld); return;
        case SimdLevel::Avx2: tonemap_avx2::curveArray(lw, n, scale, white, ld); return;
        default:
            for (std::size_t i = 0; i < n; ++i) ld[i] = tonecurve::curve(float(double(scale) * double(lw[i])), white);
    }
}

void ratio(SimdLevel level, const float* lw, const float* ld, std::size_t n, double* r) {
    switch (level) {
        case SimdLevel::Avx512: tonemap_avx512::ratioArray(lw, ld, n, r); return;
        case SimdLevel::Avx2: tonemap_avx2::ratioArray(lw, ld, n, r); return;
        default:
            for (std::size_t i = 0; i < n; ++i) r[i] = double(ld[i]) / (double(lw[i]) + double(tonecurve::kEpsilon));
    }
}

void colour(SimdLevel level, const float* src, const float* lw, const float* ld, std::size_t n, double gamma,
            float* dst) {
    if (level == SimdLevel::Avx512) tonemap_avx512::colourArray(src, lw, ld, n, gamma, dst);
    else tonemap_avx2::colourArray(src, lw, ld, n, gamma, dst);
}

}  // namespace tonemap_simd
