/*
 * Runs the re-texturing row passes on vector units by compiling one shared set of kernels twice.
 * Each instruction-set namespace defines a struct P that wraps the intrinsics under common names
 * and then includes the kernel text, so a change to an operation in one P has to keep its meaning
 * equal in the other. The functions at the end choose a namespace from the level the caller
 * passes. Nothing here asks the processor what it supports, so the level must be one it can run.
 * At any other level the row functions report 0 pixels done, which leaves the whole row to the
 * caller's scalar loop.
 */
#include "material/retexture_simd.h"

#ifndef VELMORA_SCALAR_ONLY
#include <immintrin.h>
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>

// The vector loads read a row of pixels as one run of floats or bytes, so padding inside a pixel
// would shift the channels of all that follow.
static_assert(sizeof(ColorF) == 3 * sizeof(float) && sizeof(ColorB) == 3, "pixels are packed element runs");

#ifndef VELMORA_SCALAR_ONLY
namespace {

// Lane orders of three interleaved vectors of 16 floats (element 3 k + c is
// channel c of pixel k): the channels they hold, and the pixel of each element.
struct Shuffles16 {
    // Channel c: first from (vector 0, vector 1), then vector 2 fills its lanes.
    std::int32_t splitFirst[3][16];
    // Indexes the pair (first result, vector 2): values 0 to 15 keep a lane already gathered, and
    // 16 to 31 take lane value - 16 of vector 2.
    std::int32_t splitSecond[3][16];
    // Vector k of the elements: the pixel each lane belongs to.
    std::int32_t spread[3][16];
};

constexpr Shuffles16 makeShuffles16() {
    Shuffles16 s{};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) {
            // For channel 0 of pixel 11, e is 33. That element lies in vector 2, so splitFirst
            // holds a placeholder 0 and splitSecond holds 16 + 1 = 17, which replaces the
            // placeholder.
            const int e = 3 * i + c;
            s.splitFirst[c][i] = e < 32 ? e : 0;
            s.splitSecond[c][i] = e < 32 ? i : 16 + (e - 32);
        }
    // Pixel 5 owns elements 15, 16 and 17, so vector 0 ends with 5 and vector 1 begins 5, 5, 6: a
    // pixel may straddle two vectors.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 16; ++j) s.spread[k][j] = (16 * k + j) / 3;
    return s;
}

constexpr Shuffles16 kShuffles16 = makeShuffles16();

}  // namespace

// GCC 12 reports its own AVX-512 intrinsics' placeholder operands as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw,fma")
namespace retexture_avx512 {

// Sixteen pixels: float lanes, their two halves as eight doubles each.
struct P {
    static constexpr int N = 16;
    using F = __m512;
    using D = __m512d;
    using I = __m512i;
    using M = __mmask16;
    using DM = __mmask8;

    static F set1(float a) { return _mm512_set1_ps(a); }
    static F zero() { return _mm512_setzero_ps(); }
    static F load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, F a) { _mm512_storeu_ps(p, a); }
    static F add(F a, F b) { return _mm512_add_ps(a, b); }
    static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F min(F a, F b) { return _mm512_min_ps(a, b); }
    static F floor(F a) { return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    static F abs(F a) { return _mm512_abs_ps(a); }
    // -0.0f has only its sign bit set, so the result is a signed zero that orBits can lay over a
    // non-negative number.
    static F signOf(F a) { return _mm512_and_ps(a, _mm512_set1_ps(-0.0f)); }
    static F orBits(F a, F b) { return _mm512_or_ps(a, b); }
    // The intrinsic takes its second vector where the mask bit is set, hence the swapped operands:
    // a is chosen where m holds.
    static F select(M m, F a, F b) { return _mm512_mask_blend_ps(m, b, a); }
    static M lt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static M gt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
    static M notGe(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_NGE_UQ); }  // also not a number
    static M notLt(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_NLT_UQ); }  // also not a number
    static M andM(M a, M b) { return M(a & b); }
    static M all() { return M(0xffff); }
    static bool any(M m) { return m != 0; }
    // Also true when wanted has no lane set.
    static bool allOf(M wanted, M m) { return (wanted & ~m) == 0; }  // m in every wanted lane
    static unsigned bits(M m) { return unsigned(m); }
    // v where v > m in a lane of in, else m: the scalar running maximum.
    static F raise(F m, F v, M in) { return _mm512_mask_max_ps(m, in, v, m); }
    // Lanes are numbers of at least +0, so any order of taking the maximum will do.
    static float largest(F m) { return _mm512_reduce_max_ps(m); }

    // One permute can draw on two source vectors only, so each channel takes two. The inputs are
    // copies, so an output may be the same variable as an input.
    static void split3(F a, F b, F c, F& c0, F& c1, F& c2) {
        F* out[3] = {&c0, &c1, &c2};
        for (int k = 0; k < 3; ++k) {
            const I first = _mm512_loadu_si512(kShuffles16.splitFirst[k]);
            const I second = _mm512_loadu_si512(kShuffles16.splitSecond[k]);
            *out[k] = _mm512_permutex2var_ps(_mm512_permutex2var_ps(a, first, b), second, c);
        }
    }
    // Pixels whose red matte byte is not 0.
    static M inside(const ColorB* m) {
        // Reads 48 bytes, so sixteen whole pixels must be readable from m.
        const auto* p = reinterpret_cast<const __m128i*>(m->v);
        F e[3];
        // Each byte is widened to a 32-bit lane and merely relabelled as float. split3 moves bits
        // without arithmetic, so the integers come back intact.
        for (int k = 0; k < 3; ++k) e[k] = _mm512_castsi512_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(p + k)));
        F blue, green, red;
        split3(e[0], e[1], e[2], blue, green, red);
        const I r = _mm512_castps_si512(red);
        return _mm512_test_epi32_mask(r, r);
    }

    static I seti(std::int32_t a) { return _mm512_set1_epi32(a); }
    static I iota() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    static I addi(I a, I b) { return _mm512_add_epi32(a, b); }
    static I mulloi(I a, I b) { return _mm512_mullo_epi32(a, b); }
    static I selecti(M m, I a, I b) { return _mm512_mask_blend_epi32(m, b, a); }
    // Truncates toward zero; a value outside the 32-bit range, or not a number, gives INT32_MIN.
    static I toInt(F a) { return _mm512_cvttps_epi32(a); }
    static F toFloat(I a) { return _mm512_cvtepi32_ps(a); }
    static void storei(std::int32_t* p, I a) { _mm512_storeu_si512(p, a); }
    static M eqi(I a, I b) { return _mm512_cmpeq_epi32_mask(a, b); }
    // Vector k of a block's elements: pixel (16 k + j) / 3's mask or value.
    static M spreadMask(M m, int k) {
        // Mask bits cannot be permuted by lane index directly, so they become all-ones or zero
        // lanes, are moved, and return to bits through their signs. With k = 0, bit 1 of m ends up
        // in bits 3, 4 and 5.
        const I idx = _mm512_loadu_si512(kShuffles16.spread[k]);
        return _mm512_movepi32_mask(_mm512_permutexvar_epi32(idx, _mm512_movm_epi32(m)));
    }
    static F spread(F a, int k) { return _mm512_permutexvar_ps(_mm512_loadu_si512(kShuffles16.spread[k]), a); }

    static D lo(F a) { return _mm512_cvtps_pd(_mm512_castps512_ps256(a)); }
    static D hi(F a) { return _mm512_cvtps_pd(_mm512_extractf32x8_ps(a, 1)); }
    // Rounds each double to float; lo supplies pixels 0 to 7 and hi pixels 8 to 15, matching how
    // lo() and hi() split them.
    static F join(D lo, D hi) {
        return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo)), _mm512_cvtpd_ps(hi), 1);
    }
    static D dset1(double a) { return _mm512_set1_pd(a); }
    static void dstore(double* p, D a) { _mm512_storeu_pd(p, a); }
    static D dabs(D a) { return _mm512_abs_pd(a); }
    static D dtrunc(D a) { return _mm512_roundscale_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    static D dsub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D dmul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D dfnma(D a, D b, D c) { return _mm512_fnmadd_pd(a, b, c); }  // c - a b, rounded once
    static D dselect(DM m, D a, D b) { return _mm512_mask_blend_pd(m, b, a); }
    static DM dnotLt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_NLT_UQ); }
};

#include "material/retexture_kernels.inc"

}  // namespace retexture_avx512
#pragma GCC pop_options
#pragma GCC diagnostic pop

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace retexture_avx2 {

// Eight pixels: float lanes, their two halves as four doubles each; masks
// are all-ones lanes.
struct P {
    static constexpr int N = 8;
    using F = __m256;
    using D = __m256d;
    using I = __m256i;
    using M = __m256;
    using DM = __m256d;

    static F set1(float a) { return _mm256_set1_ps(a); }
    static F zero() { return _mm256_setzero_ps(); }
    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F a) { _mm256_storeu_ps(p, a); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F min(F a, F b) { return _mm256_min_ps(a, b); }
    static F floor(F a) { return _mm256_round_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    // andnot inverts its first operand, so everything but the sign bit is kept.
    static F abs(F a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    static F signOf(F a) { return _mm256_and_ps(a, _mm256_set1_ps(-0.0f)); }
    static F orBits(F a, F b) { return _mm256_or_ps(a, b); }
    // blendv looks only at the sign bit of each mask lane, which the all-ones lanes of a
    // comparison have set.
    static F select(M m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
    static M lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static M gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static M notGe(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NGE_UQ); }
    static M notLt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NLT_UQ); }
    static M andM(M a, M b) { return _mm256_and_ps(a, b); }
    static M all() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
    static bool any(M m) { return _mm256_movemask_ps(m) != 0; }
    static bool allOf(M wanted, M m) { return _mm256_testc_ps(m, wanted) != 0; }  // sign bits of wanted within m
    static unsigned bits(M m) { return unsigned(_mm256_movemask_ps(m)); }
    // max_ps returns its second operand when either is not a number, so such a v leaves m
    // unchanged. Swapping the arguments would let it into the running maximum.
    static F raise(F m, F v, M in) { return _mm256_blendv_ps(m, _mm256_max_ps(v, m), in); }
    // Folds eight lanes to four, then two, then one, each time taking the maximum of the upper and
    // lower half.
    static float largest(F m) {
        __m128 h = _mm_max_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1));
        h = _mm_max_ps(h, _mm_movehl_ps(h, h));
        h = _mm_max_ss(h, _mm_shuffle_ps(h, h, 1));
        return _mm_cvtss_f32(h);
    }

    // Of 24 interleaved floats, lanes {0,3,6}, {1,4,7} and {2,5} of each
    // vector hold one channel apiece; blends gather a channel and one
    // permute puts its pixels in order (lane i from lane (3 i + c) mod 8).
    static void split3(F a, F b, F c, F& c0, F& c1, F& c2) {
        // For channel 0, 0x92 takes lanes 1, 4, 7 from b and 0x24 takes lanes 2, 5 from c, leaving
        // 0, 3, 6 from a. Pixel 3 is element 9, lane 1 of b, so the fourth permute entry is 1.
        c0 = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x92), c, 0x24),
                                      _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
        // Channel 1 of pixel 5 is element 16, lane 0 of c, so the sixth permute entry is 0.
        c1 = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x24), c, 0x49),
                                      _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
        c2 = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x49), c, 0x92),
                                      _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
    }
    static M inside(const ColorB* m) {
        const std::uint8_t* p = m->v;
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Eight pixels are 24 bytes, so only 8 are left to load. A second 16-byte load would read
        // 8 bytes beyond the block, which can lie past the end of the matte.
        const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
        F blue, green, red;
        split3(_mm256_castsi256_ps(_mm256_cvtepu8_epi32(first)),
               _mm256_castsi256_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(first, 8))),
               _mm256_castsi256_ps(_mm256_cvtepu8_epi32(last)), blue, green, red);
        // The widened bytes lie in 0 to 255, so the signed comparison with 0 finds exactly the
        // non-zero ones.
        return _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_castps_si256(red), _mm256_setzero_si256()));
    }

    static I seti(std::int32_t a) { return _mm256_set1_epi32(a); }
    static I iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static I addi(I a, I b) { return _mm256_add_epi32(a, b); }
    static I mulloi(I a, I b) { return _mm256_mullo_epi32(a, b); }
    static I selecti(M m, I a, I b) {
        return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(b), _mm256_castsi256_ps(a), m));
    }
    static I toInt(F a) { return _mm256_cvttps_epi32(a); }
    static F toFloat(I a) { return _mm256_cvtepi32_ps(a); }
    static void storei(std::int32_t* p, I a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
    static M eqi(I a, I b) { return _mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b)); }
    // Vector k of a block's elements: pixel (8 k + j) / 3's mask or value.
    static F spread(F a, int k) {
        return _mm256_permutevar8x32_ps(a, k == 0   ? _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2)
                                           : k == 1 ? _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5)
                                                    : _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7));
    }
    // Masks are float lanes at this level, so the same permute moves them.
    static M spreadMask(M m, int k) { return spread(m, k); }

    static D lo(F a) { return _mm256_cvtps_pd(_mm256_castps256_ps128(a)); }
    static D hi(F a) { return _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)); }
    static F join(D lo, D hi) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
    }
    static D dset1(double a) { return _mm256_set1_pd(a); }
    static void dstore(double* p, D a) { _mm256_storeu_pd(p, a); }
    static D dabs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static D dtrunc(D a) { return _mm256_round_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    static D dsub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D dmul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D dfnma(D a, D b, D c) { return _mm256_fnmadd_pd(a, b, c); }
    static D dselect(DM m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
    static DM dnotLt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_NLT_UQ); }
};

#include "material/retexture_kernels.inc"

}  // namespace retexture_avx2
#pragma GCC pop_options
#else
// Only the scalar level is ever asked for: the rows are left to the caller.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif

namespace retexture_simd {

// The side limits are tested first, which keeps the 64-bit product at 3 * 2^48 or less. A square
// target of side 26754 passes with 2147329548 elements; side 26755 fails with 2147490075.
bool takes(const ColorImage& target) {
    // A float holds every whole number up to 2^24, but 2^24 + 1 already rounds to a neighbour.
    constexpr std::int64_t kExact = std::int64_t(1) << 24;
    return !target.empty() && target.width <= kExact && target.height <= kExact &&
           3 * std::int64_t(target.width) * std::int64_t(target.height) <= INT32_MAX;
}

// brightest is a running value shared with the caller: the scalar level passes it through
// untouched, so the caller must set it before the first row.
std::int32_t transparentRow(SimdLevel level, const Row& row, float& brightest) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: return retexture_avx512::transparentRow(row, brightest);
        case SimdLevel::Avx2: return retexture_avx2::transparentRow(row, brightest);
#endif
        default: return 0;
    }
}

// The caller has to resume at exactly the returned count. row.out is an input as well as the
// result here, so composing a pixel twice would blend it twice.
std::int32_t externalRow(SimdLevel level, const Row& row) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: return retexture_avx512::externalRow(row);
        case SimdLevel::Avx2: return retexture_avx2::externalRow(row);
#endif
        default: return 0;
    }
}

// Unlike the row functions this reports no count: all n elements are written at every level, and
// the caller has no remainder to finish.
void wrap(SimdLevel level, const float* dividend, std::int32_t size, float* out, std::size_t n) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: retexture_avx512::wrapArray(dividend, size, out, n); return;
        case SimdLevel::Avx2: retexture_avx2::wrapArray(dividend, size, out, n); return;
#endif
        // Goes element by element through the very function whose results the vector versions have
        // to reproduce.
        default:
            for (std::size_t i = 0; i < n; ++i) out[i] = TexCoordMap::wrap(dividend[i], size);
    }
}

}  // namespace retexture_simd
