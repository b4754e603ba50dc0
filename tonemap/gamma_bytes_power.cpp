// Display bytes from clamped channel values by float arithmetic, sixteen or
// eight lanes at a time: cheaper than as many table lookups. Both widths do
// the same float operations in the same order.

#include <immintrin.h>

#include "tonemap/gamma_bytes.h"

namespace gammabytes {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// Bytes of 16 values; `unsure` marks lanes within the margin of a step.
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,fma"))) inline __m512i bytes16(__m512 s, const Power& p,
                                                                                      __mmask16& unsure) {
    const __m512i bits = _mm512_castps_si512(s);
    // (bits & mantissa) | 1.0f
    const __m512 m = _mm512_castsi512_ps(
        _mm512_ternarylogic_epi32(bits, _mm512_set1_epi32(0x007FFFFF), _mm512_set1_epi32(0x3F800000), 0xEA));
    // The permutes read the low four (five) bits: m's top four, and e + 127
    // raised to at least 96, so that every smaller value lands on a zero entry.
    const __m512i j = _mm512_srli_epi32(bits, 19);
    const __m512i e = _mm512_max_epu32(_mm512_srli_epi32(bits, 23), _mm512_set1_epi32(96));
    const __m512 r = _mm512_fmadd_ps(m, _mm512_permutexvar_ps(j, _mm512_load_ps(p.recip)), _mm512_set1_ps(-1.0f));
    __m512 q = _mm512_set1_ps(p.coeff[4]);
    for (int k = 3; k >= 0; --k) q = _mm512_fmadd_ps(q, r, _mm512_set1_ps(p.coeff[k]));
    const __m512 binade = _mm512_permutex2var_ps(_mm512_load_ps(p.binade), e, _mm512_load_ps(p.binade + 16));
    const __m512 scale = _mm512_mul_ps(_mm512_permutexvar_ps(j, _mm512_load_ps(p.scale)), binade);
    // Values below 2^-20 give u = 0.5: byte 0, far from a step.
    const __m512 u = _mm512_fmadd_ps(_mm512_mul_ps(q, scale), _mm512_set1_ps(255.0f), _mm512_set1_ps(0.5f));
    const __m512i b = _mm512_cvttps_epi32(u);
    const __m512 frac = _mm512_sub_ps(u, _mm512_cvtepi32_ps(b));
    unsure = _mm512_kor(_mm512_cmp_ps_mask(frac, _mm512_set1_ps(0x1p-11f), _CMP_LT_OQ),
                        _mm512_cmp_ps_mask(frac, _mm512_set1_ps(1.0f - 0x1p-11f), _CMP_GT_OQ));
    return b;
}

}  // namespace

__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,fma"))) void bytesByPowerAvx512(const Table& t,
                                                                                       const float* s,
                                                                                       std::size_t n,
                                                                                       std::uint8_t* dst) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __mmask16 unsure;
        const __m512i b = bytes16(_mm512_loadu_ps(s + i), t.power, unsure);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm512_cvtepi32_epi8(b));
        if (unsure) [[unlikely]] {
            for (int k = 0; k < 16; ++k)
                if (unsure & (1u << k)) dst[i + std::size_t(k)] = byteOf(t, s[i + std::size_t(k)]);
        }
    }
    for (; i < n; ++i) dst[i] = byteOf(t, s[i]);
}

namespace {

// 16 entries by their index's low four bits, from two eight-entry permutes.
__attribute__((target("avx2,fma"))) inline __m256 lookup16(const float* table, __m256i j, __m256 high) {
    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_load_ps(table), j),
                            _mm256_permutevar8x32_ps(_mm256_load_ps(table + 8), j), high);
}

// bytes16 on eight lanes; `unsure` has a bit per lane.
__attribute__((target("avx2,fma"))) inline __m256i bytes8(__m256 s, const Power& p, int& unsure) {
    const __m256i bits = _mm256_castps_si256(s);
    const __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    const __m256i j = _mm256_srli_epi32(bits, 19);
    const __m256i e = _mm256_max_epu32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(96));
    // Bit 3 of each index in the sign bit selects the upper half; bit 4 of e the upper 16.
    const __m256 j8 = _mm256_castsi256_ps(_mm256_slli_epi32(j, 28));
    const __m256 e8 = _mm256_castsi256_ps(_mm256_slli_epi32(e, 28));
    const __m256 e16 = _mm256_castsi256_ps(_mm256_slli_epi32(e, 27));
    const __m256 r = _mm256_fmadd_ps(m, lookup16(p.recip, j, j8), _mm256_set1_ps(-1.0f));
    __m256 q = _mm256_set1_ps(p.coeff[4]);
    for (int k = 3; k >= 0; --k) q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(p.coeff[k]));
    const __m256 binade = _mm256_blendv_ps(lookup16(p.binade, e, e8), lookup16(p.binade + 16, e, e8), e16);
    const __m256 scale = _mm256_mul_ps(lookup16(p.scale, j, j8), binade);
    const __m256 u = _mm256_fmadd_ps(_mm256_mul_ps(q, scale), _mm256_set1_ps(255.0f), _mm256_set1_ps(0.5f));
    const __m256i b = _mm256_cvttps_epi32(u);
    const __m256 frac = _mm256_sub_ps(u, _mm256_cvtepi32_ps(b));
    unsure = _mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(frac, _mm256_set1_ps(0x1p-11f), _CMP_LT_OQ),
                                             _mm256_cmp_ps(frac, _mm256_set1_ps(1.0f - 0x1p-11f), _CMP_GT_OQ)));
    return b;
}

}  // namespace

__attribute__((target("avx2,fma"))) void bytesByPowerAvx2(const Table& t, const float* s, std::size_t n,
                                                          std::uint8_t* dst) {
    // Byte 0 of each 32-bit lane to the low four bytes of its half.
    const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                          0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        int unsure;
        const __m256i b = _mm256_shuffle_epi8(bytes8(_mm256_loadu_ps(s + i), t.power, unsure), pick);
        const __m256i both = _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm256_castsi256_si128(both));
        if (unsure) [[unlikely]] {
            for (int k = 0; k < 8; ++k)
                if (unsure & (1 << k)) dst[i + std::size_t(k)] = byteOf(t, s[i + std::size_t(k)]);
        }
    }
    for (; i < n; ++i) dst[i] = byteOf(t, s[i]);
}

#pragma GCC diagnostic pop

}  // namespace gammabytes
