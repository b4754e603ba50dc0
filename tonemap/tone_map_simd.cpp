#include "tonemap/tone_map_simd.h"

#ifndef VELMORA_SCALAR_ONLY
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/parallel.h"
#include "core/vector_math.h"
#include "tonemap/gamma_bytes.h"
#include "tonemap/tone_curve.h"

#ifndef VELMORA_SCALAR_ONLY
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

namespace {

// GCC 12 reports its own AVX-512 intrinsics' placeholder operands as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Sixteen pixels at a time: the channels are pulled apart with two-register
// permutes and the weighted sum is formed in double in the scalar order.
__attribute__((target("avx512f,avx512dq,fma"))) void luminanceAvx512(const float* src, std::size_t n, float* lw) {
    const __m512d kr = _mm512_set1_pd(double(kLumRed)), kg = _mm512_set1_pd(double(kLumGreen)),
                  kb = _mm512_set1_pd(double(kLumBlue));
    // Element 3 k + c of the 48 floats a, b, c: first from (a, b), then c
    // fills the lanes that lie in it.
    alignas(64) static constexpr std::int32_t kFirst[3][16] = {
        {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0},
        {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0},
        {2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0}};
    alignas(64) static constexpr std::int32_t kSecond[3][16] = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 21, 24, 27, 30},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 19, 22, 25, 28, 31}};
    __m512i first[3], second[3];
    for (int c = 0; c < 3; ++c) {
        first[c] = _mm512_load_si512(kFirst[c]);
        second[c] = _mm512_load_si512(kSecond[c]);
    }
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const float* p = src + 3 * i;
        const __m512 a = _mm512_loadu_ps(p), b = _mm512_loadu_ps(p + 16), c = _mm512_loadu_ps(p + 32);
        __m512 ch[3];
        for (int k = 0; k < 3; ++k) ch[k] = _mm512_permutex2var_ps(_mm512_permutex2var_ps(a, first[k], b), second[k], c);
        __m512d lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            lo[k] = _mm512_cvtps_pd(_mm512_castps512_ps256(ch[k]));
            hi[k] = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(ch[k]), 1)));
        }
        // Products of two floats are exact in double, so fusing them into
        // the additions rounds exactly as the separate steps do.
        const __m512d sumLo = _mm512_fmadd_pd(kb, lo[0], _mm512_fmadd_pd(kg, lo[1], _mm512_mul_pd(kr, lo[2])));
        const __m512d sumHi = _mm512_fmadd_pd(kb, hi[0], _mm512_fmadd_pd(kg, hi[1], _mm512_mul_pd(kr, hi[2])));
        _mm256_storeu_ps(lw + i, _mm512_cvtpd_ps(sumLo));
        _mm256_storeu_ps(lw + i + 8, _mm512_cvtpd_ps(sumHi));
    }
    for (; i < n; ++i) {
        const float* p = src + 3 * i;
        lw[i] = float(double(kLumRed) * p[2] + double(kLumGreen) * p[1] + double(kLumBlue) * p[0]);
    }
}

#pragma GCC diagnostic pop

// Eight pixels at a time: the three channel runs are gathered from two
// 8-float loads and a third by in-lane shuffles, products summed in double
// in the scalar order (exact products, so fused additions round the same).
__attribute__((target("avx2,fma"))) void luminanceAvx2(const float* src, std::size_t n, float* lw) {
    const __m256d kr = _mm256_set1_pd(double(kLumRed)), kg = _mm256_set1_pd(double(kLumGreen)),
                  kb = _mm256_set1_pd(double(kLumBlue));
    // Element 3 k + c of the 24 floats a, b, c, for c = 0, 1, 2.
    const __m256i idx[3] = {_mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5), _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6),
                            _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7)};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const float* p = src + 3 * i;
        const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8), c = _mm256_loadu_ps(p + 16);
        // Blend the three loads so that lane j holds an element of channel
        // ch for pixel j, then permute it into place.
        __m256 ch[3];
        ch[0] = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x92), c, 0x24), idx[0]);
        ch[1] = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x24), c, 0x49), idx[1]);
        ch[2] = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x49), c, 0x92), idx[2]);
        for (int h = 0; h < 2; ++h) {
            const __m256d r = _mm256_cvtps_pd(h ? _mm256_extractf128_ps(ch[2], 1) : _mm256_castps256_ps128(ch[2]));
            const __m256d g = _mm256_cvtps_pd(h ? _mm256_extractf128_ps(ch[1], 1) : _mm256_castps256_ps128(ch[1]));
            const __m256d bl = _mm256_cvtps_pd(h ? _mm256_extractf128_ps(ch[0], 1) : _mm256_castps256_ps128(ch[0]));
            const __m256d sum = _mm256_fmadd_pd(kb, bl, _mm256_fmadd_pd(kg, g, _mm256_mul_pd(kr, r)));
            _mm_storeu_ps(lw + i + 4 * std::size_t(h), _mm256_cvtpd_ps(sum));
        }
    }
    for (; i < n; ++i) {
        const float* p = src + 3 * i;
        lw[i] = float(double(kLumRed) * p[2] + double(kLumGreen) * p[1] + double(kLumBlue) * p[0]);
    }
}

}  // namespace
#else
// Only the scalar level is ever asked for: the vector-only entry points
// below are empty.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif

namespace tonemap_simd {

void luminance(SimdLevel level, const float* src, std::size_t n, float* lw) {
#ifndef VELMORA_SCALAR_ONLY
    if (level == SimdLevel::Avx512) {
        luminanceAvx512(src, n, lw);
        return;
    }
    if (level == SimdLevel::Avx2) {
        luminanceAvx2(src, n, lw);
        return;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
        const float* p = src + 3 * i;
        lw[i] = float(double(kLumRed) * p[2] + double(kLumGreen) * p[1] + double(kLumBlue) * p[0]);
    }
}

bool differencesAvoidExtremes(const float* ell, std::size_t n) {
    // Two distinct floats of magnitude at most 2^99 differ by at most 2^100;
    // floats that are 0 or at least 2^-70 in magnitude differ by 0 or at
    // least 2^-94 (one step of the smaller binade involved).
    std::atomic<bool> ok{true};
    parallelRange(std::int64_t(n), [&](std::int64_t b, std::int64_t e) {
        bool pieceOk = true;
        for (std::int64_t i = b; i < e; ++i) {
            const float a = std::fabs(ell[i]);
            pieceOk &= a <= 0x1p99f && !(a != 0.0f && a < 0x1p-70f);
        }
        if (!pieceOk) ok.store(false, std::memory_order_relaxed);
    });
    return ok.load();
}

bool differencesStaySmall(const float* ell, std::size_t n) {
    // 15 / 0.4 squared and halved is 703, inside the exp's easy range of -708.
    // The least and the greatest do not depend on the order the pieces merge.
    float lo = INFINITY, hi = -INFINITY;
    std::mutex merge;
    parallelRange(std::int64_t(n), [&](std::int64_t b, std::int64_t e) {
        float pieceLo = INFINITY, pieceHi = -INFINITY;
        for (std::int64_t i = b; i < e; ++i) {
            pieceLo = std::min(pieceLo, ell[i]);
            pieceHi = std::max(pieceHi, ell[i]);
        }
        std::lock_guard<std::mutex> lock(merge);
        lo = std::min(lo, pieceLo);
        hi = std::max(hi, pieceHi);
    });
    return n == 0 || double(hi) - double(lo) <= 15.0;
}

void baseRow(SimdLevel level, bool exactProduct, bool smallRange, const float* ell, const double* ellD,
             std::ptrdiff_t stride, std::int32_t width, std::int32_t height, std::int32_t y, const double* kernel,
             float* base) {
#ifndef VELMORA_SCALAR_ONLY
    if (level == SimdLevel::Avx512)
        tonemap_avx512::baseRowDispatch(exactProduct, smallRange, ell, ellD, stride, width, height, y, kernel, base);
    else tonemap_avx2::baseRowDispatch(exactProduct, smallRange, ell, ellD, stride, width, height, y, kernel, base);
#endif
}

void baseTileRow(SimdLevel level, bool smallRange, bool inRange, const float* ell, const double* ellD,
                 std::ptrdiff_t stride, std::int32_t width, std::int32_t height, std::int32_t xs, std::int32_t S,
                 std::int32_t yb, std::int32_t y, const double* kernel, double* ring, float* base) {
#ifndef VELMORA_SCALAR_ONLY
    if (level == SimdLevel::Avx512)
        tonemap_avx512::baseTileRowDispatch(smallRange, inRange, ell, ellD, stride, width, height, xs, S, yb, y,
                                            kernel, ring, base);
    else
        tonemap_avx2::baseTileRowDispatch(smallRange, inRange, ell, ellD, stride, width, height, xs, S, yb, y,
                                          kernel, ring, base);
#endif
}

bool tileRoundsInRange(const float* ell, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
                       std::int32_t xs, std::int32_t S, std::int32_t yb, std::int32_t ye, const double* kernel) {
    const std::int32_t x0 = std::max(0, xs - kRadius), x1 = std::min(width, xs + S + kRadius);
    const std::int32_t y0 = std::max(0, yb - kRadius), y1 = std::min(height, ye + kRadius);
    float lo = INFINITY, hi = -INFINITY, smallest = INFINITY;
    for (std::int32_t y = y0; y < y1; ++y) {
        const float* row = ell + std::ptrdiff_t(y) * stride;
        for (std::int32_t x = x0; x < x1; ++x) {
            const float v = row[x];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            if (v != 0.0f) smallest = std::min(smallest, std::fabs(v));
        }
    }
    if (!(hi >= lo) || !std::isfinite(hi - lo)) return lo == INFINITY;  // empty window: nothing to sum
    double kmin = INFINITY;
    for (int i = 0; i < (2 * kRadius + 1) * (2 * kRadius + 1); ++i) kmin = std::min(kmin, kernel[i]);
    if (!(kmin > 0.0)) return false;
    // Every difference d of two logs is at most hi - lo, so d / 0.4 is at most
    // q, and each weight at least exp(-q^2 / 2) kmin; the margins cover the
    // roundings of d, of the quotient and of the vector exp.
    const double q = (double(hi) - double(lo)) / 0.4 * (1.0 + 0x1p-20);
    const double least = std::exp(-0.5 * q * q) * kmin * (1.0 - 0x1p-20);
    const double term = least * std::min(1.0, double(smallest));
    return term >= 0x1p-73;
}

void curve(SimdLevel level, const float* lw, std::size_t n, float scale, float white, float* ld) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: tonemap_avx512::curveArray(lw, n, scale, white, ld); return;
        case SimdLevel::Avx2: tonemap_avx2::curveArray(lw, n, scale, white, ld); return;
#endif
        default:
            for (std::size_t i = 0; i < n; ++i) ld[i] = tonecurve::curve(float(double(scale) * double(lw[i])), white);
    }
}

void ratio(SimdLevel level, const float* lw, const float* ld, std::size_t n, double* r) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: tonemap_avx512::ratioArray(lw, ld, n, r); return;
        case SimdLevel::Avx2: tonemap_avx2::ratioArray(lw, ld, n, r); return;
#endif
        default:
            for (std::size_t i = 0; i < n; ++i) r[i] = double(ld[i]) / (double(lw[i]) + double(tonecurve::kEpsilon));
    }
}

void colourBytes(SimdLevel level, const float* src, const float* lw, const float* ld, std::size_t n,
                 const gammabytes::Table& table, std::uint8_t* dst) {
#ifndef VELMORA_SCALAR_ONLY
    constexpr std::size_t kBlock = 512;
    alignas(64) float stored[3 * kBlock];
    for (std::size_t i = 0; i < n; i += kBlock) {
        const std::size_t m = std::min(kBlock, n - i);
        if (level == SimdLevel::Avx512) {
            tonemap_avx512::clampedChannelsArray(src + 3 * i, lw + i, ld + i, m, stored);
            gammabytes::bytesByPowerAvx512(table, stored, 3 * m, dst + 3 * i);
        } else {
            tonemap_avx2::clampedChannelsArray(src + 3 * i, lw + i, ld + i, m, stored);
            gammabytes::bytesByPowerAvx2(table, stored, 3 * m, dst + 3 * i);
        }
    }
#endif
}

void colour(SimdLevel level, const float* src, const float* lw, const float* ld, std::size_t n, double gamma,
            float* dst) {
#ifndef VELMORA_SCALAR_ONLY
    if (level == SimdLevel::Avx512) tonemap_avx512::colourArray(src, lw, ld, n, gamma, dst);
    else tonemap_avx2::colourArray(src, lw, ld, n, gamma, dst);
#endif
}

}  // namespace tonemap_simd
