#pragma once
// Display bytes straight from clamped channel values: toByte(float(pow(s, g)))
// for a float s in [0, 1] is a step function of s, rising by one at 255
// thresholds, so a table of buckets over the float bits gives it exactly:
// each bucket holds its first value's byte and the one threshold inside it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gammabytes {

// The byte by float arithmetic instead of a lookup: s = 2^e m with m in
// [1, 2) and e >= -20, m = c (1 + r) with c from m's top four bits, so
// s^g = 2^(g e) c^g (1 + r)^g, the last by its series to r^4. Relative error
// stays under 2^-21, so 255 s^g + 0.5 lies within 2^-12.8 of the exact value;
// only values within 2^-11 of a whole number go to the table.
struct Power {
    alignas(64) float recip[16];  // 1 / c
    alignas(64) float scale[16];  // c^g
    alignas(64) float binade[32];  // 2^(g e), indexed by the low five bits of e + 127; 0 below 2^-20
    float coeff[5];                // series of (1 + r)^g
};
// Floats below 2^-20 (biased exponent 107) must all give byte 0.
inline constexpr std::uint32_t kPowerLowestExponent = 107;

// Float bits per bucket; fine enough that no bucket holds two thresholds.
inline constexpr int kBucketShift = 14;
// Above every float in [0, 1], also as a signed number.
inline constexpr std::uint32_t kNone = 0x7FFFFFFFu;

struct Table {
    double gamma = 0.0;
    // Low 32 bits: the threshold's float bits (kNone: none in the bucket);
    // high 32 bits: the byte of the bucket's first value.
    std::vector<std::uint64_t> entries;
    // False if some bucket held two thresholds; then the bytes are not read here.
    bool usable = false;
    Power power;
    // Whether every float below 2^-20 gives byte 0, so that the arithmetic
    // path may be used.
    bool powerUsable = false;
};

// The table for the colour step's gamma, built on first use.
const Table& table();
// Built for any gamma in (0, 1].
Table buildTable(double gamma);

// toByte(float(pow(double(s), gamma))) for a float s in [0, 1].
inline std::uint8_t byteOf(const Table& t, float s) {
    std::uint32_t bits;
    __builtin_memcpy(&bits, &s, sizeof bits);
    const std::uint64_t e = t.entries[bits >> kBucketShift];
    return std::uint8_t((e >> 32) + (bits >= std::uint32_t(e) ? 1u : 0u));
}

// dst[i] = byteOf(t, s[i]) for n floats in [0, 1] by the arithmetic path
// (t.powerUsable, and the processor has AVX-512, or AVX2 and FMA).
void bytesByPowerAvx512(const Table& t, const float* s, std::size_t n, std::uint8_t* dst);
void bytesByPowerAvx2(const Table& t, const float* s, std::size_t n, std::uint8_t* dst);

}  // namespace gammabytes
