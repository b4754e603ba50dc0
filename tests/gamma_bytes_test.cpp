#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/image.h"
#include "tonemap/gamma_bytes.h"
#include "tonemap/tone_curve.h"

namespace {

float floatOf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint8_t literalByte(float s, double gamma) { return toByte(float(std::pow(double(s), gamma))); }

// The table must give the colour step's byte for every stored channel value:
// a sweep of the floats in [0, 1], and every value within a few floats of a
// step, where a wrong threshold would show.
TEST(GammaBytes, TableGivesTheLiteralByteForEveryValueTried) {
    for (const double gamma : {tonecurve::kGamma, 0.3, 1.0}) {
        const gammabytes::Table t = gammabytes::buildTable(gamma);
        ASSERT_TRUE(t.usable) << gamma;
        const std::uint32_t one = 0x3F800000u;
        int steps = 0;
        for (std::uint32_t b = 0; b <= one; b += 251) {
            const float s = floatOf(b);
            ASSERT_EQ(gammabytes::byteOf(t, s), literalByte(s, gamma)) << gamma << " at " << s;
        }
        for (std::uint32_t b = 1; b <= one; ++b) {
            // Walk to the next step by bisection, then check around it.
            if (literalByte(floatOf(b), gamma) == literalByte(floatOf(b - 1), gamma)) {
                std::uint32_t lo = b, hi = one;
                if (literalByte(floatOf(hi), gamma) == literalByte(floatOf(lo), gamma)) break;
                while (hi - lo > 1) {
                    const std::uint32_t mid = lo + (hi - lo) / 2;
                    if (literalByte(floatOf(mid), gamma) == literalByte(floatOf(lo), gamma)) lo = mid;
                    else hi = mid;
                }
                b = hi;
            }
            ++steps;
            for (std::uint32_t d = b - 1; d <= std::min(one, b + 2); ++d)
                ASSERT_EQ(gammabytes::byteOf(t, floatOf(d)), literalByte(floatOf(d), gamma)) << gamma << " at " << d;
        }
        EXPECT_EQ(steps, 255) << gamma;
    }
    EXPECT_TRUE(gammabytes::table().usable);
    EXPECT_EQ(gammabytes::table().gamma, tonecurve::kGamma);
}

}  // namespace
