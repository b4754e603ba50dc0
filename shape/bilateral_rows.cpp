/*
 * Smooths one picture row at a time with an edge-preserving weighted mean: each neighbour counts
 * by its place in the window and by how little its value differs from the centre. Pixels outside
 * the matte get 0. The AVX2 version gathers the difference weights from memory, while the AVX-512
 * version keeps the table in registers and looks up as few entries as the values nearby allow. For
 * that it reads the minima and maxima written by bilateralReachRow, which must be ready for every
 * picture row the window touches. Both versions add a window row in float and the rows in double.
 */
#include "shape/bilateral_rows.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The third byte alone decides; the other two are ignored.
inline bool inMatte(const ColorB& m) { return m[2] != 0; }

}  // namespace

// The masked forms of min, convert and gather keep GCC 12 from warning about
// its own undefined source registers.
// Lanes past the border (or past the row's end) take no part: their loads are
// masked and their sums are left as they are, exactly like a skipped tap.
__attribute__((target("avx2,fma"))) void bilateralRowAvx2(const BilateralInput& in, int y, float* out) {
    constexpr int L = 8;
    const int w = in.w, rx = in.rx;
    // Clips the window to the picture's rows: with ry = 3, row 1 starts at dy = -1. The loop over
    // dy then needs no bounds test.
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
        // A block wholly outside the matte skips the window sums, but its zeros must still be
        // written because out is not cleared beforehand.
        if (!inside) {
            for (int l = 0; l < n; ++l) out[x + l] = 0.0f;
            continue;
        }
        // True when all taps of all eight lanes stay inside the row, which also implies n = 8.
        // With w = 100 and rx = 5, the block at x = 8 qualifies; x = 0 reaches column -5 and x =
        // 88 reaches column 100.
        const bool full = x - rx >= 0 && x + L - 1 + rx <= w - 1;
        const __m256i cols = _mm256_add_epi32(_mm256_set1_epi32(x), laneIdx);
        const __m256i lanesValid = _mm256_cmpgt_epi32(_mm256_set1_epi32(x + n), cols);
        // The mask keeps the load from reading past the row's end, which on the last row is the
        // end of the picture.
        const __m256 centre = _mm256_maskload_ps(crow + x, lanesValid);
        // Eight doubles need two registers: index 0 holds lanes 0 to 3 and index 1 lanes 4 to 7.
        __m256d totalW[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
        __m256d totalWV[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
        for (int dy = dyLo; dy <= dyHi; ++dy) {
            // Indexed from -rx to rx below, so the pointer stands at the middle entry of the
            // kernel row.
            const float* krow = in.kernelRow(dy);
            // The signed wide type keeps a negative dy negative; an unsigned product would wrap.
            const float* rrow = crow + std::ptrdiff_t(dy) * w + x;
            __m256 sumW = _mm256_setzero_ps(), sumWV = _mm256_setzero_ps();
            if (full) {
                for (int dx = -rx; dx <= rx; ++dx) {
                    const __m256 v = _mm256_loadu_ps(rrow + dx);
                    __m256 q = _mm256_mul_ps(top, _mm256_and_ps(_mm256_sub_ps(v, centre), absMask));
                    // The operand order matters: min_ps returns its second operand when either is
                    // not a number, so such a difference also lands on index 255, inside the
                    // table. A difference of 0.5 gives 127.5 and index 127; one of 1.7 gives 433.5
                    // and is held to 255.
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
                    // A lane takes part when its centre exists and its neighbour column satisfies
                    // 0 <= nc < w.
                    const __m256i ok = _mm256_and_si256(
                        lanesValid, _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), nc),
                                                        _mm256_cmpgt_epi32(wLimit, nc)));
                    // rrow + dx can point before the row, or even before the picture; lanes that
                    // are masked off are not read and come back as 0.
                    const __m256 v = _mm256_maskload_ps(rrow + dx, ok);
                    __m256 q = _mm256_mul_ps(top, _mm256_and_ps(_mm256_sub_ps(v, centre), absMask));
                    q = _mm256_min_ps(q, top);
                    const __m256 tw = _mm256_i32gather_ps(in.range, _mm256_cvttps_epi32(q), 4);
                    const __m256 wt = _mm256_mul_ps(_mm256_set1_ps(krow[dx]), tw);
                    const __m256 okf = _mm256_castsi256_ps(ok);
                    // Adding without the blend would count each missing neighbour as a real value
                    // of 0 and pull the mean toward 0.
                    sumW = _mm256_blendv_ps(sumW, _mm256_add_ps(sumW, wt), okf);
                    sumWV = _mm256_blendv_ps(sumWV, _mm256_add_ps(sumWV, _mm256_mul_ps(wt, v)), okf);
                }
            }
            // Only a finished window row is widened to double. Moving the conversion into the dx
            // loop would change the rounding of the result.
            totalW[0] = _mm256_add_pd(totalW[0], _mm256_cvtps_pd(_mm256_castps256_ps128(sumW)));
            totalW[1] = _mm256_add_pd(totalW[1], _mm256_cvtps_pd(_mm256_extractf128_ps(sumW, 1)));
            totalWV[0] = _mm256_add_pd(totalWV[0], _mm256_cvtps_pd(_mm256_castps256_ps128(sumWV)));
            totalWV[1] = _mm256_add_pd(totalWV[1], _mm256_cvtps_pd(_mm256_extractf128_ps(sumWV, 1)));
        }
        alignas(32) double sw[L], swv[L];
        alignas(32) float c[L];
        _mm256_store_pd(sw, totalW[0]);
        _mm256_store_pd(sw + 4, totalW[1]);
        _mm256_store_pd(swv, totalWV[0]);
        _mm256_store_pd(swv + 4, totalWV[1]);
        _mm256_store_ps(c, centre);
        // Weights that all underflowed leave the pixel as it was.
        for (int l = 0; l < n; ++l)
            out[x + l] = !inMatte(mrow[x + l]) ? 0.0f : sw[l] > 0.0 ? float(swv[l] / sw[l]) : c[l];
    }
}

// For each block of centres, finds the smallest and largest value any of its taps can meet in row
// y. With rx = 5, block 1 has centres 16 to 31 and covers columns 11 to 36, clipped to the row.
void bilateralReachRow(const float* r, int w, int rx, int y, float* reachMin, float* reachMax) {
    const float* row = r + std::size_t(y) * std::size_t(w);
    const int blocks = (w + kBilateralBlock - 1) / kBilateralBlock;
    for (int b = 0; b < blocks; ++b) {
        const int lo = std::max(0, b * kBilateralBlock - rx);
        const int hi = std::min(w - 1, b * kBilateralBlock + kBilateralBlock - 1 + rx);
        float mn = row[lo], mx = row[lo];
        // Comparisons with not-a-number are false, so the minimum and maximum would silently pass
        // over one in mid-row; it is tracked apart.
        bool nan = false;
        for (int x = lo; x <= hi; ++x) {
            const float v = row[x];
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
            nan |= v != v;
        }
        // Not-a-number bounds fail every test in entriesNeeded and so force the full, clamped
        // table. The position y * blocks + b must match the one bilateralRowAvx512 computes.
        reachMin[std::size_t(y) * std::size_t(blocks) + std::size_t(b)] = nan ? NAN : mn;
        reachMax[std::size_t(y) * std::size_t(blocks) + std::size_t(b)] = nan ? NAN : mx;
    }
}

namespace {

// Lets these functions use AVX-512 without building everything for it. Helpers need the same
// target as their caller to be inlined, and the caller must know the processor has these
// extensions.
#define VELMORA_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))

// The 256 range weights held in registers: entries 32 j ... 32 j + 31 are
// the pair t[2 j], t[2 j + 1]. A lookup of the first kEntries entries costs
// one two-register permute per 32 entries plus a select per index bit above
// the fifth, so narrow differences take the short forms.
struct RangeRegs {
    __m512 t[16];
};

template <int kEntries>
VELMORA_AVX512 inline __m512 lookup(const RangeRegs& R, __m512i k) {
    // The permute uses only the low five bits of each index: bit 4 picks the register and the rest
    // the lane. Higher bits are ignored, which lets both halves be looked up with the same k.
    if constexpr (kEntries == 32) {
        return _mm512_permutex2var_ps(R.t[0], k, R.t[1]);
    } else {
        // With 64 entries and k = 41, both halves see 41 mod 32 = 9: lo yields entry 9, hi yields
        // entry 41, and the set bit 32 selects hi.
        constexpr int kHalf = kEntries / 2;
        const __m512 lo = lookup<kHalf>(R, k);
        __m512 hi;
        if constexpr (kHalf == 32) hi = _mm512_permutex2var_ps(R.t[2], k, R.t[3]);
        else {
            RangeRegs upper;
            // Fills only the registers the half-size lookup reads; the rest of upper stays unset
            // and unread.
            for (int j = 0; j < kHalf / 16; ++j) upper.t[j] = R.t[kHalf / 16 + j];
            hi = lookup<kHalf>(upper, k);
        }
        return _mm512_mask_blend_ps(_mm512_test_epi32_mask(k, _mm512_set1_epi32(kHalf)), lo, hi);
    }
}

// One window row of taps for 16 centres. With fewer than 256 entries the
// caller has shown that no valid lane's index reaches past them, so no clamp
// is needed; lanes that take no part may look up anything, their sums are
// left alone.
template <int kEntries, bool kFull>
VELMORA_AVX512 inline void tapRow(const RangeRegs& R, const float* rrow, const float* krow, int rx, __m512 centre,
                                  __m512i cols, __mmask16 lanesValid, int w, __m512& sumW, __m512& sumWV) {
    const __m512 top = _mm512_set1_ps(255.0f);
    for (int dx = -rx; dx <= rx; ++dx) {
        __mmask16 ok = 0xFFFF;
        __m512 v;
        if constexpr (kFull) v = _mm512_loadu_ps(rrow + dx);
        else {
            const __m512i nc = _mm512_add_epi32(cols, _mm512_set1_epi32(dx));
            ok = lanesValid & _mm512_cmpge_epi32_mask(nc, _mm512_setzero_si512()) &
                 _mm512_cmplt_epi32_mask(nc, _mm512_set1_epi32(w));
            v = _mm512_maskz_loadu_ps(ok, rrow + dx);
        }
        __m512 q = _mm512_mul_ps(top, _mm512_abs_ps(_mm512_sub_ps(v, centre)));
        // Without the clamp a value of 300 would wrap to entry 300 - 256 = 44 and get the weight
        // of a much closer neighbour.
        if constexpr (kEntries == 256) q = _mm512_maskz_min_ps(0xFFFF, q, top);  // also not a number
        const __m512 tw = lookup<kEntries>(R, _mm512_maskz_cvttps_epi32(0xFFFF, q));
        const __m512 wt = _mm512_mul_ps(_mm512_set1_ps(krow[dx]), tw);
        if constexpr (kFull) {
            sumW = _mm512_add_ps(sumW, wt);
            sumWV = _mm512_add_ps(sumWV, _mm512_mul_ps(wt, v));
        } else {
            // Lanes outside ok keep their old sum, so whatever weight they looked up has no
            // effect.
            sumW = _mm512_mask_add_ps(sumW, ok, sumW, wt);
            sumWV = _mm512_mask_add_ps(sumWV, ok, sumWV, _mm512_mul_ps(wt, v));
        }
    }
}

template <bool kFull>
VELMORA_AVX512 inline void tapRowFor(int entries, const RangeRegs& R, const float* rrow, const float* krow, int rx,
                                     __m512 centre, __m512i cols, __mmask16 lanesValid, int w, __m512& sumW,
                                     __m512& sumWV) {
    // Turns the run-time entry count into a template argument once per window row, so the tap loop
    // itself has no branch on it.
    switch (entries) {
        case 32: tapRow<32, kFull>(R, rrow, krow, rx, centre, cols, lanesValid, w, sumW, sumWV); return;
        case 64: tapRow<64, kFull>(R, rrow, krow, rx, centre, cols, lanesValid, w, sumW, sumWV); return;
        case 128: tapRow<128, kFull>(R, rrow, krow, rx, centre, cols, lanesValid, w, sumW, sumWV); return;
        default: tapRow<256, kFull>(R, rrow, krow, rx, centre, cols, lanesValid, w, sumW, sumWV); return;
    }
}

VELMORA_AVX512 inline __m512d lowHalfToDouble(__m512 v) {
    return _mm512_maskz_cvtps_pd(0xFF, _mm512_maskz_extractf32x8_ps(0xFF, v, 0));
}
VELMORA_AVX512 inline __m512d highHalfToDouble(__m512 v) {
    return _mm512_maskz_cvtps_pd(0xFF, _mm512_maskz_extractf32x8_ps(0xFF, v, 1));
}

// Entries a window row can need: every difference |v - c| of a neighbour in
// [nMin, nMax] and a centre in [cMin, cMax] rounds to at most the rounded
// bound below, and 255 times it truncates to at most the index bound.
inline int entriesNeeded(float cMin, float cMax, float nMin, float nMax) {
    // The widest gap is either a neighbour above the lowest centre or one below the highest.
    // Centres 0.40 to 0.45 with neighbours 0.38 to 0.50 give about 25.5 and 17.85, so 32 entries
    // are enough.
    const float up = 255.0f * (nMax - cMin), down = 255.0f * (cMax - nMin);
    if (up < 32.0f && down < 32.0f) return 32;
    if (up < 64.0f && down < 64.0f) return 64;
    if (up < 128.0f && down < 128.0f) return 128;
    return 256;  // also not a number
}

}  // namespace

// Needs 256 readable weights at in.range, and reach bounds already filled for rows y - ry to y +
// ry as far as they exist.
VELMORA_AVX512 void bilateralRowAvx512(const BilateralInput& in, int y, float* out) {
    constexpr int L = kBilateralBlock;
    const int w = in.w, rx = in.rx;
    const int blocks = (w + L - 1) / L;
    const int dyLo = std::max(-in.ry, -y), dyHi = std::min(in.ry, in.h - 1 - y);
    const std::size_t rowStart = std::size_t(y) * std::size_t(w);
    const ColorB* mrow = in.m + rowStart;
    const float* crow = in.r + rowStart;
    const __m512i laneIdx = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    RangeRegs R;
    for (int j = 0; j < 16; ++j) R.t[j] = _mm512_loadu_ps(in.range + 16 * j);
    for (int x = 0, b = 0; x < w; x += L, ++b) {
        const int n = std::min(L, w - x);
        int inside = 0;
        for (int l = 0; l < n; ++l) inside |= inMatte(mrow[x + l]);
        if (!inside) {
            for (int l = 0; l < n; ++l) out[x + l] = 0.0f;
            continue;
        }
        const bool full = x - rx >= 0 && x + L - 1 + rx <= w - 1;
        const __m512i cols = _mm512_add_epi32(_mm512_set1_epi32(x), laneIdx);
        // The shift is done in 32 bits, so n = 16 gives 0xFFFF; n = 3 gives 7.
        const __mmask16 lanesValid = __mmask16((1u << n) - 1u);
        const __m512 centre = _mm512_maskz_loadu_ps(lanesValid, crow + x);
        float cMin = crow[x], cMax = crow[x];
        for (int l = 0; l < n; ++l) {
            const float c = crow[x + l];
            cMin = c < cMin ? c : cMin;
            cMax = c > cMax ? c : cMax;
            // Once both bounds are not a number, later comparisons are false and they stay so,
            // which selects 256 entries.
            if (c != c) cMin = cMax = NAN;
        }
        __m512d totalW[2] = {_mm512_setzero_pd(), _mm512_setzero_pd()};
        __m512d totalWV[2] = {_mm512_setzero_pd(), _mm512_setzero_pd()};
        for (int dy = dyLo; dy <= dyHi; ++dy) {
            const float* krow = in.kernelRow(dy);
            const float* rrow = crow + std::ptrdiff_t(dy) * w + x;
            const std::size_t reach = std::size_t(y + dy) * std::size_t(blocks) + std::size_t(b);
            // Chosen anew for each window row, so one row crossing an edge does not make the
            // others use the long lookup.
            const int entries = entriesNeeded(cMin, cMax, in.reachMin[reach], in.reachMax[reach]);
            __m512 sumW = _mm512_setzero_ps(), sumWV = _mm512_setzero_ps();
            if (full) tapRowFor<true>(entries, R, rrow, krow, rx, centre, cols, lanesValid, w, sumW, sumWV);
            else tapRowFor<false>(entries, R, rrow, krow, rx, centre, cols, lanesValid, w, sumW, sumWV);
            totalW[0] = _mm512_add_pd(totalW[0], lowHalfToDouble(sumW));
            totalW[1] = _mm512_add_pd(totalW[1], highHalfToDouble(sumW));
            totalWV[0] = _mm512_add_pd(totalWV[0], lowHalfToDouble(sumWV));
            totalWV[1] = _mm512_add_pd(totalWV[1], highHalfToDouble(sumWV));
        }
        alignas(64) double sw[L], swv[L];
        alignas(64) float c[L];
        _mm512_store_pd(sw, totalW[0]);
        _mm512_store_pd(sw + 8, totalW[1]);
        _mm512_store_pd(swv, totalWV[0]);
        _mm512_store_pd(swv + 8, totalWV[1]);
        _mm512_store_ps(c, centre);
        // Only n results are written, so a short last block does not write past the row.
        for (int l = 0; l < n; ++l)
            out[x + l] = !inMatte(mrow[x + l]) ? 0.0f : sw[l] > 0.0 ? float(swv[l] / sw[l]) : c[l];
    }
}
