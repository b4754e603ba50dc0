#pragma once
// Display bytes straight from clamped channel values: toByte(float(pow(s, g)))
// for a float s in [0, 1] is a step function of s, rising by one at 255
// thresholds, so a table of buckets over the float bits gives it exactly:
// each bucket holds its first value's byte and the one threshold inside it.

#include <cstdint>
#include <vector>

namespace gammabytes {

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

}  // namespace gammabytes
