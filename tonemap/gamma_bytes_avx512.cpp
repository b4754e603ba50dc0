// Display bytes from clamped channel values by float arithmetic on sixteen
// lanes: cheaper here than sixteen table lookups.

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
    const __m512 scale = _mm512_mul_ps(_mm512_permutexvar_ps(j, _mm512_load_ps(p.scale)),
                                       _mm512_permutex2var_ps(_mm512_load_ps(p.binade), e, _mm512_load_ps(p.binade + 16)));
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

#pragma GCC diagnostic pop

}  // namespace gammabytes
