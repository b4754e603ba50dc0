#include "shape/bilateral_rows.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

namespace {

inline bool inMatte(const ColorB& m) { return m[2] != 0; }

}  // namespace

// The masked forms of min, convert and gather keep GCC 12 from warning about
// its own undefined source registers.
// Lanes past the border (or past the row's end) take no part: their loads are
// masked and their sums are left as they are, exactly like a skipped tap.
__attribute__((target("avx2,fma"))) void bilateralRowAvx2(const BilateralInput& in, int y, float* out) {
    constexpr int L = 8;
    const int w = in.w, rx = in.rx;
    const int dyLo = std::max(-in.ry, -y), dyHi = std::min(in.ry, in.h - 1 - y);
    const std::size_t rowStart = std::size_t(y) * std::size_t(w);
    const ColorB* mrow = in.m + rowStart;
    const float* crow = in.r + rowStart;
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 top = _mm256_set1_ps(255.0f);
    const __m256i laneIdx = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int x = 0; x < w; x += L) {
        const int n = std::min(L, w - x);
        int inside = 0;
        for (int l = 0; l < n; ++l) inside |= inMatte(mrow[x + l]);
        if (!inside) {
            for (int l = 0; l < n; ++l) out[x + l] = 0.0f;
            continue;
        }
        const bool full = x - rx >= 0 && x + L - 1 + rx <= w - 1;
        const __m256i cols = _mm256_add_epi32(_mm256_set1_epi32(x), laneIdx);
        const __m256i lanesValid = _mm256_cmpgt_epi32(_mm256_set1_epi32(x + n), cols);
        const __m256 centre = _mm256_maskload_ps(crow + x, lanesValid);
        __m256 sumW = _mm256_setzero_ps(), sumWV = _mm256_setzero_ps();
        for (int dy = dyLo; dy <= dyHi; ++dy) {
            const float* krow = in.kernelRow(dy);
            const float* rrow = crow + std::ptrdiff_t(dy) * w + x;
            if (full) {
                for (int dx = -rx; dx <= rx; ++dx) {
                    const __m256 v = _mm256_loadu_ps(rrow + dx);
                    __m256 q = _mm256_mul_ps(top, _mm256_and_ps(_mm256_sub_ps(v, centre), absMask));
                    q = _mm256_min_ps(q, top);
                    const __m256 tw = _mm256_i32gather_ps(in.range, _mm256_cvttps_epi32(q), 4);
                    const __m256 wt = _mm256_mul_ps(_mm256_set1_ps(krow[dx]), tw);
                    sumW = _mm256_add_ps(sumW, wt);
                    sumWV = _mm256_add_ps(sumWV, _mm256_mul_ps(wt, v));
                }
            } else {
                const __m256i wLimit = _mm256_set1_epi32(w);
                for (int dx = -rx; dx <= rx; ++dx) {
                    const __m256i nc = _mm256_add_epi32(cols, _mm256_set1_epi32(dx));
                    const __m256i ok = _mm256_and_si256(
                        lanesValid, _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), nc),
                                                        _mm256_cmpgt_epi32(wLimit, nc)));
                    const __m256 v = _mm256_maskload_ps(rrow + dx, ok);
                    __m256 q = _mm256_mul_ps(top, _mm256_and_ps(_mm256_sub_ps(v, centre), absMask));
                    q = _mm256_min_ps(q, top);
                    const __m256 tw = _mm256_i32gather_ps(in.range, _mm256_cvttps_epi32(q), 4);
                    const __m256 wt = _mm256_mul_ps(_mm256_set1_ps(krow[dx]), tw);
                    const __m256 okf = _mm256_castsi256_ps(ok);
                    sumW = _mm256_blendv_ps(sumW, _mm256_add_ps(sumW, wt), okf);
                    sumWV = _mm256_blendv_ps(sumWV, _mm256_add_ps(sumWV, _mm256_mul_ps(wt, v)), okf);
                }
            }
        }
        alignas(32) float sw[L], swv[L], c[L];
        _mm256_store_ps(sw, sumW);
        _mm256_store_ps(swv, sumWV);
        _mm256_store_ps(c, centre);
        // Weights that all underflowed leave the pixel as it was.
        for (int l = 0; l < n; ++l)
            out[x + l] = !inMatte(mrow[x + l]) ? 0.0f : sw[l] > 0.0f ? swv[l] / sw[l] : c[l];
    }
}

__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void bilateralRowAvx512(const BilateralInput& in,
                                                                                    int y, float* out) {
    constexpr int L = 16;
    const int w = in.w, rx = in.rx;
    const int dyLo = std::max(-in.ry, -y), dyHi = std::min(in.ry, in.h - 1 - y);
    const std::size_t rowStart = std::size_t(y) * std::size_t(w);
    const ColorB* mrow = in.m + rowStart;
    const float* crow = in.r + rowStart;
    const __m512 top = _mm512_set1_ps(255.0f);
    const __m512i laneIdx = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int x = 0; x < w; x += L) {
        const int n = std::min(L, w - x);
        int inside = 0;
        for (int l = 0; l < n; ++l) inside |= inMatte(mrow[x + l]);
        if (!inside) {
            for (int l = 0; l < n; ++l) out[x + l] = 0.0f;
            continue;
        }
        const bool full = x - rx >= 0 && x + L - 1 + rx <= w - 1;
        const __m512i cols = _mm512_add_epi32(_mm512_set1_epi32(x), laneIdx);
        const __mmask16 lanesValid = __mmask16((1u << n) - 1u);
        const __m512 centre = _mm512_maskz_loadu_ps(lanesValid, crow + x);
        __m512 sumW = _mm512_setzero_ps(), sumWV = _mm512_setzero_ps();
        for (int dy = dyLo; dy <= dyHi; ++dy) {
            const float* krow = in.kernelRow(dy);
            const float* rrow = crow + std::ptrdiff_t(dy) * w + x;
            if (full) {
                for (int dx = -rx; dx <= rx; ++dx) {
                    const __m512 v = _mm512_loadu_ps(rrow + dx);
                    __m512 q = _mm512_mul_ps(top, _mm512_abs_ps(_mm512_sub_ps(v, centre)));
                    q = _mm512_maskz_min_ps(0xFFFF, q, top);
                    const __m512 tw = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, _mm512_maskz_cvttps_epi32(0xFFFF, q), in.range, 4);
                    const __m512 wt = _mm512_mul_ps(_mm512_set1_ps(krow[dx]), tw);
                    sumW = _mm512_add_ps(sumW, wt);
                    sumWV = _mm512_add_ps(sumWV, _mm512_mul_ps(wt, v));
                }
            } else {
                const __m512i wLimit = _mm512_set1_epi32(w);
                for (int dx = -rx; dx <= rx; ++dx) {
                    const __m512i nc = _mm512_add_epi32(cols, _mm512_set1_epi32(dx));
                    const __mmask16 ok = lanesValid & _mm512_cmpge_epi32_mask(nc, _mm512_setzero_si512()) &
                                         _mm512_cmplt_epi32_mask(nc, wLimit);
                    const __m512 v = _mm512_maskz_loadu_ps(ok, rrow + dx);
                    __m512 q = _mm512_mul_ps(top, _mm512_abs_ps(_mm512_sub_ps(v, centre)));
                    q = _mm512_maskz_min_ps(0xFFFF, q, top);
                    const __m512 tw = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, _mm512_maskz_cvttps_epi32(0xFFFF, q), in.range, 4);
                    const __m512 wt = _mm512_mul_ps(_mm512_set1_ps(krow[dx]), tw);
                    sumW = _mm512_mask_add_ps(sumW, ok, sumW, wt);
                    sumWV = _mm512_mask_add_ps(sumWV, ok, sumWV, _mm512_mul_ps(wt, v));
                }
            }
        }
        alignas(64) float sw[L], swv[L], c[L];
        _mm512_store_ps(sw, sumW);
        _mm512_store_ps(swv, sumWV);
        _mm512_store_ps(c, centre);
        for (int l = 0; l < n; ++l)
            out[x + l] = !inMatte(mrow[x + l]) ? 0.0f : sw[l] > 0.0f ? swv[l] / sw[l] : c[l];
    }
}
