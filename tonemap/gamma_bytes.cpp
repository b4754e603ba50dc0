#include "tonemap/gamma_bytes.h"

#include <cmath>
#include <cstring>

#include "core/image.h"
#include "tonemap/tone_curve.h"

namespace gammabytes {
namespace {

float floatOf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The colour step's byte for the stored channel value with these bits.
int byteAt(std::uint32_t bits, double gamma) { return toByte(float(std::pow(double(floatOf(bits)), gamma))); }

}  // namespace

Table buildTable(double gamma) {
    Table t;
    t.gamma = gamma;
    const std::uint32_t one = 0x3F800000u;  // 1.0f
    // Nonnegative floats order like their bits, and pow(s, gamma) grows far
    // faster from one float to the next than the library's error, so the
    // byte never falls as the bits rise: each threshold by bisection.
    std::vector<std::uint32_t> threshold(256, ~0u);
    for (int k = byteAt(0, gamma) + 1; k <= byteAt(one, gamma); ++k) {
        std::uint32_t lo = 0, hi = one;  // byte(lo) < k <= byte(hi)
        while (hi - lo > 1) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (byteAt(mid, gamma) >= k) hi = mid;
            else lo = mid;
        }
        threshold[std::size_t(k)] = hi;
    }
    const std::size_t buckets = (one >> kBucketShift) + 1;
    t.entries.assign(buckets, 0);
    t.usable = true;
    std::size_t next = std::size_t(byteAt(0, gamma)) + 1;  // first threshold not yet passed
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::uint32_t first = std::uint32_t(b << kBucketShift), end = first + (1u << kBucketShift);
        while (next <= 255 && threshold[next] <= first) ++next;
        const std::uint32_t byte = std::uint32_t(byteAt(first, gamma));
        std::uint32_t inside = kNone;
        if (next <= 255 && threshold[next] < end) {
            inside = threshold[next];
            if (next + 1 <= 255 && threshold[next + 1] < end) t.usable = false;
        }
        t.entries[b] = (std::uint64_t(byte) << 32) | inside;
    }
    Power& p = t.power;
    for (int j = 0; j < 16; ++j) {
        p.recip[j] = float(1.0 / (1.0 + (j + 0.5) / 16.0));
        p.scale[j] = float(std::pow(1.0 / double(p.recip[j]), gamma));
    }
    for (std::uint32_t e = 0; e < 32; ++e) p.binade[e] = 0.0f;
    for (std::uint32_t e = kPowerLowestExponent; e <= 127; ++e)
        p.binade[e & 31] = float(std::pow(2.0, gamma * (double(e) - 127.0)));
    double c = 1.0;
    for (int k = 0; k < 5; ++k) {
        p.coeff[k] = float(c);
        c *= (gamma - k) / (k + 1);
    }
    t.powerUsable = byteAt((kPowerLowestExponent << 23) - 1, gamma) == 0;
    return t;
}

const Table& table() {
    static const Table t = buildTable(tonecurve::kGamma);
    return t;
}

}  // namespace gammabytes
