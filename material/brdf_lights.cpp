/*
 * Sums the light reflected by several pixels at once, one pixel per lane: up to eight with
 * AVX-512, up to four with AVX2. Both functions lay the pixels' matrices and view vectors out in
 * columns, then broadcast one light after another and mask off the lanes it does not reach. Their
 * steps follow the scalar loop of shadeBrdf and round to float where that loop stores a float.
 * Each may run only on a processor with its instruction set, which is why shadeBrdf asks
 * simdLevel() first.
 */
#include "material/brdf_lights.h"

#include <immintrin.h>

// Explicit products and sums only: no fused multiply-add anywhere, so every
// product is rounded before it is added, as in the one-pixel loop.

// GCC 12's AVX-512 headers fill unused source operands from an undefined
// register and then warn about it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw")
extern "C" {
// SLEEF's vector maths, declared by hand, so the signatures must match the library's. u10 stands
// for an error bound of 1.0 ULP, hence the last bits may differ from std::acos and the others.
__m512d Sleef_acosd8_u10avx512f(__m512d);
__m512d Sleef_tand8_u10avx512f(__m512d);
__m512d Sleef_expd8_u10avx512f(__m512d);
__m512d Sleef_sind8_u10avx512f(__m512d);
}

namespace {

// Rounded to float and widened back: the float a stored working value holds.
inline __m512d toFloat8(__m512d x) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(x)); }
// Keeps a cosine that rounding has pushed past 1 within the domain of acos.
inline __m512d clampUnit8(__m512d x) {
    return _mm512_max_pd(_mm512_min_pd(x, _mm512_set1_pd(1.0)), _mm512_set1_pd(-1.0));
}

}  // namespace

// n must be from 1 to 8. Only the first n entries of px are read and of out written.
void shadeLightsAvx512(const BrdfLights& lt, const BrdfPixel* px, int n, ColorF* out) {
    // Columns by quantity: 0 to 8 the matrix, 9 to 11 the view vector, with one pixel per element.
    // Zeros fill the lanes beyond n, and the aligned loads below need the 64-byte alignment.
    alignas(64) double col[13][8] = {};
    for (int k = 0; k < n; ++k) {
        for (int e = 0; e < 9; ++e) col[e][k] = double(px[k].m.m[std::size_t(e)]);
        col[9][k] = double(px[k].vr.x);
        col[10][k] = double(px[k].vr.y);
        col[11][k] = double(px[k].vr.z);
    }
    const __m512d m0 = _mm512_load_pd(col[0]), m1 = _mm512_load_pd(col[1]), m2 = _mm512_load_pd(col[2]);
    const __m512d m3 = _mm512_load_pd(col[3]), m4 = _mm512_load_pd(col[4]), m5 = _mm512_load_pd(col[5]);
    const __m512d m6 = _mm512_load_pd(col[6]), m7 = _mm512_load_pd(col[7]), m8 = _mm512_load_pd(col[8]);
    const __m512d vx = _mm512_load_pd(col[9]), vy = _mm512_load_pd(col[10]), cosR = _mm512_load_pd(col[11]);
    const __m512d zero = _mm512_setzero_pd();
    // One bit per used lane: n = 3 gives binary 111, n = 8 gives 255. The comparisons below start
    // from this mask, so empty lanes never count as lit.
    const __mmask8 active = __mmask8((1u << n) - 1u);
    const __mmask8 specular = _mm512_mask_cmp_pd_mask(active, cosR, zero, _CMP_GT_OQ);
    const __m512d ks = _mm512_set1_pd(lt.ks), rms = _mm512_set1_pd(lt.rms);
    const __m512d kdR = _mm512_set1_pd(lt.kdR), kdG = _mm512_set1_pd(lt.kdG), kdB = _mm512_set1_pd(lt.kdB);
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d r = zero, g = zero, b = zero;
    for (std::size_t k = 0; k < lt.count; ++k) {
        const __m512d dx = _mm512_set1_pd(double(lt.dirs[k].x));
        const __m512d dy = _mm512_set1_pd(double(lt.dirs[k].y));
        const __m512d dz = _mm512_set1_pd(double(lt.dirs[k].z));
        // Third row of the matrix times the light direction, the cosine to the surface axis. It is
        // computed first so that a light behind all the pixels costs nothing more.
        const __m512d lz = toFloat8(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(m6, dx), _mm512_mul_pd(m7, dy)),
                                                  _mm512_mul_pd(m8, dz)));
        // The ordered comparison is false for not-a-number, like the negated test in the scalar
        // loop.
        const __mmask8 lit = _mm512_mask_cmp_pd_mask(active, lz, zero, _CMP_GT_OQ);
        if (!lit) continue;
        const __m512d lx = toFloat8(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(m0, dx), _mm512_mul_pd(m1, dy)),
                                                  _mm512_mul_pd(m2, dz)));
        const __m512d ly = toFloat8(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(m3, dx), _mm512_mul_pd(m4, dy)),
                                                  _mm512_mul_pd(m5, dz)));
        const __m512d thetaI = toFloat8(Sleef_acosd8_u10avx512f(clampUnit8(lz)));
        __m512d s = zero;
        const __mmask8 shine = lit & specular;
        // The costly tangent and exponential are skipped when no lane is both lit and facing the
        // viewer; s then stays 0 and only the diffuse part counts.
        if (shine) {
            const __m512d hx = toFloat8(_mm512_add_pd(vx, lx));
            const __m512d hy = toFloat8(_mm512_add_pd(vy, ly));
            const __m512d hz = toFloat8(_mm512_add_pd(cosR, lz));
            const __m512d len2 = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(hx, hx), _mm512_mul_pd(hy, hy)),
                                               _mm512_mul_pd(hz, hz));
            const __m512d inv = _mm512_div_pd(one, _mm512_sqrt_pd(len2));
            // Only z of the unit half vector is needed; x and y serve just for its length.
            const __m512d hzn = toFloat8(_mm512_mul_pd(hz, inv));
            const __m512d thetaH = toFloat8(Sleef_acosd8_u10avx512f(clampUnit8(hzn)));
            const __m512d tanH = Sleef_tand8_u10avx512f(thetaH);
            const __m512d e = Sleef_expd8_u10avx512f(
                _mm512_div_pd(_mm512_sub_pd(zero, _mm512_mul_pd(tanH, tanH)), rms));
            s = _mm512_div_pd(_mm512_mul_pd(ks, e), _mm512_sqrt_pd(_mm512_mul_pd(cosR, lz)));
            // Lanes outside shine may hold infinities or not-a-numbers from the root of a zero or
            // negative product. Setting them to 0 here keeps the diffuse sum of those pixels
            // intact.
            s = _mm512_maskz_mov_pd(shine, s);
        }
        const __m512d w = _mm512_mul_pd(Sleef_sind8_u10avx512f(thetaI), lz);
        const __m512d fR = toFloat8(_mm512_mul_pd(w, _mm512_add_pd(kdR, s)));
        const __m512d fG = toFloat8(_mm512_mul_pd(w, _mm512_add_pd(kdG, s)));
        const __m512d fB = toFloat8(_mm512_mul_pd(w, _mm512_add_pd(kdB, s)));
        const ColorF& c = lt.colors[k];
        // Unlit lanes keep their old sum. Light colours are stored blue first, so red comes from
        // element 2.
        r = _mm512_mask_mov_pd(r, lit, toFloat8(_mm512_add_pd(r, _mm512_mul_pd(fR, _mm512_set1_pd(double(c[2]))))));
        g = _mm512_mask_mov_pd(g, lit, toFloat8(_mm512_add_pd(g, _mm512_mul_pd(fG, _mm512_set1_pd(double(c[1]))))));
        b = _mm512_mask_mov_pd(b, lit, toFloat8(_mm512_add_pd(b, _mm512_mul_pd(fB, _mm512_set1_pd(double(c[0]))))));
    }
    // The input columns are no longer needed and take the results, in the blue, green, red order
    // of ColorF.
    _mm512_store_pd(col[0], b);
    _mm512_store_pd(col[1], g);
    _mm512_store_pd(col[2], r);
    for (int k = 0; k < n; ++k) out[k] = ColorF{{float(col[0][k]), float(col[1][k]), float(col[2][k])}};
}
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma")
extern "C" {
// The four-lane counterparts, declared within this target region because they pass __m256d by
// value.
__m256d Sleef_acosd4_u10avx2(__m256d);
__m256d Sleef_tand4_u10avx2(__m256d);
__m256d Sleef_expd4_u10avx2(__m256d);
__m256d Sleef_sind4_u10avx2(__m256d);
}

namespace {

// Drops the extra digits of a double, matching the places where the scalar loop keeps a float.
inline __m256d toFloat4(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
inline __m256d clampUnit4(__m256d x) {
    return _mm256_max_pd(_mm256_min_pd(x, _mm256_set1_pd(1.0)), _mm256_set1_pd(-1.0));
}
// blendv goes by the top bit of each lane and takes the value for a set bit last, hence the
// swapped order. Comparison masks are all ones or all zeros, so they fit.
inline __m256d select4(__m256d mask, __m256d yes, __m256d no) { return _mm256_blendv_pd(no, yes, mask); }

}  // namespace

// The same steps as shadeLightsAvx512 for n from 1 to 4. AVX2 has no mask registers, so masks are
// full-width vectors combined with and.
void shadeLightsAvx2(const BrdfLights& lt, const BrdfPixel* px, int n, ColorF* out) {
    alignas(32) double col[13][4] = {};
    // -1 has all its bits set: n = 3 gives -1, -1, -1, 0, which becomes the mask of used lanes.
    alignas(32) std::int64_t on[4] = {};
    for (int k = 0; k < n; ++k) {
        for (int e = 0; e < 9; ++e) col[e][k] = double(px[k].m.m[std::size_t(e)]);
        col[9][k] = double(px[k].vr.x);
        col[10][k] = double(px[k].vr.y);
        col[11][k] = double(px[k].vr.z);
        on[k] = -1;
    }
    const __m256d m0 = _mm256_load_pd(col[0]), m1 = _mm256_load_pd(col[1]), m2 = _mm256_load_pd(col[2]);
    const __m256d m3 = _mm256_load_pd(col[3]), m4 = _mm256_load_pd(col[4]), m5 = _mm256_load_pd(col[5]);
    const __m256d m6 = _mm256_load_pd(col[6]), m7 = _mm256_load_pd(col[7]), m8 = _mm256_load_pd(col[8]);
    const __m256d vx = _mm256_load_pd(col[9]), vy = _mm256_load_pd(col[10]), cosR = _mm256_load_pd(col[11]);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d active = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(on)));
    // An empty lane has a view vector of 0 and would fail the comparison anyway; the and with
    // active also states it outright.
    const __m256d specular = _mm256_and_pd(active, _mm256_cmp_pd(cosR, zero, _CMP_GT_OQ));
    const __m256d ks = _mm256_set1_pd(lt.ks), rms = _mm256_set1_pd(lt.rms);
    const __m256d kdR = _mm256_set1_pd(lt.kdR), kdG = _mm256_set1_pd(lt.kdG), kdB = _mm256_set1_pd(lt.kdB);
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d r = zero, g = zero, b = zero;
    for (std::size_t k = 0; k < lt.count; ++k) {
        const __m256d dx = _mm256_set1_pd(double(lt.dirs[k].x));
        const __m256d dy = _mm256_set1_pd(double(lt.dirs[k].y));
        const __m256d dz = _mm256_set1_pd(double(lt.dirs[k].z));
        const __m256d lz = toFloat4(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m6, dx), _mm256_mul_pd(m7, dy)),
                                                  _mm256_mul_pd(m8, dz)));
        const __m256d lit = _mm256_and_pd(active, _mm256_cmp_pd(lz, zero, _CMP_GT_OQ));
        // movemask gathers the top bit of each lane into an integer, so 0 means that the light
        // reaches none of the pixels.
        if (_mm256_movemask_pd(lit) == 0) continue;
        const __m256d lx = toFloat4(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m0, dx), _mm256_mul_pd(m1, dy)),
                                                  _mm256_mul_pd(m2, dz)));
        const __m256d ly = toFloat4(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m3, dx), _mm256_mul_pd(m4, dy)),
                                                  _mm256_mul_pd(m5, dz)));
        const __m256d thetaI = toFloat4(Sleef_acosd4_u10avx2(clampUnit4(lz)));
        __m256d s = zero;
        const __m256d shine = _mm256_and_pd(lit, specular);
        if (_mm256_movemask_pd(shine) != 0) {
            const __m256d hx = toFloat4(_mm256_add_pd(vx, lx));
            const __m256d hy = toFloat4(_mm256_add_pd(vy, ly));
            const __m256d hz = toFloat4(_mm256_add_pd(cosR, lz));
            const __m256d len2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(hx, hx), _mm256_mul_pd(hy, hy)),
                                               _mm256_mul_pd(hz, hz));
            const __m256d inv = _mm256_div_pd(one, _mm256_sqrt_pd(len2));
            const __m256d hzn = toFloat4(_mm256_mul_pd(hz, inv));
            const __m256d thetaH = toFloat4(Sleef_acosd4_u10avx2(clampUnit4(hzn)));
            const __m256d tanH = Sleef_tand4_u10avx2(thetaH);
            const __m256d e =
                Sleef_expd4_u10avx2(_mm256_div_pd(_mm256_sub_pd(zero, _mm256_mul_pd(tanH, tanH)), rms));
            s = _mm256_div_pd(_mm256_mul_pd(ks, e), _mm256_sqrt_pd(_mm256_mul_pd(cosR, lz)));
            // And with all ones keeps the value, and with all zeros gives 0.0, which clears
            // invalid results in lanes without a highlight.
            s = _mm256_and_pd(shine, s);
        }
        const __m256d w = _mm256_mul_pd(Sleef_sind4_u10avx2(thetaI), lz);
        const __m256d fR = toFloat4(_mm256_mul_pd(w, _mm256_add_pd(kdR, s)));
        const __m256d fG = toFloat4(_mm256_mul_pd(w, _mm256_add_pd(kdG, s)));
        const __m256d fB = toFloat4(_mm256_mul_pd(w, _mm256_add_pd(kdB, s)));
        const ColorF& c = lt.colors[k];
        // Without the select, lanes facing away from the light would have its weighted colour
        // added too.
        r = select4(lit, toFloat4(_mm256_add_pd(r, _mm256_mul_pd(fR, _mm256_set1_pd(double(c[2]))))), r);
        g = select4(lit, toFloat4(_mm256_add_pd(g, _mm256_mul_pd(fG, _mm256_set1_pd(double(c[1]))))), g);
        b = select4(lit, toFloat4(_mm256_add_pd(b, _mm256_mul_pd(fB, _mm256_set1_pd(double(c[0]))))), b);
    }
    _mm256_store_pd(col[0], b);
    _mm256_store_pd(col[1], g);
    _mm256_store_pd(col[2], r);
    // Narrowing to float loses nothing, as the sums were rounded to float after each light.
    for (int k = 0; k < n; ++k) out[k] = ColorF{{float(col[0][k]), float(col[1][k]), float(col[2][k])}};
}
#pragma GCC pop_options
