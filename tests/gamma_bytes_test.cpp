#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/image.h"
#include "core/simd_dispatch.h"
#include "tonemap/tone_map_simd.h"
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

#ifndef VELMORA_SCALAR_ONLY
// The arithmetic path against the table: every float of [2^-20, 1] for the
// colour step's gamma (where its error bound is tightest), a sample below
// and for other gammas; a gamma whose small values reach byte 1 keeps the table.
TEST(GammaBytes, PowerPathGivesTheTableByte) {
    if (detectedSimdLevel() < SimdLevel::Avx2) GTEST_SKIP() << "no AVX2";
    const bool wide = detectedSimdLevel() >= SimdLevel::Avx512;
    const auto check = [&](const gammabytes::Table& t, std::uint32_t from, std::uint32_t to, std::uint32_t stride) {
        std::vector<float> s;
        std::vector<std::uint8_t> got;
        s.reserve(1 << 20);
        for (std::uint64_t b = from; b <= to;) {
            s.clear();
            for (; b <= to && s.size() < (1u << 20); b += stride) s.push_back(floatOf(std::uint32_t(b)));
            for (const bool avx512 : {false, true}) {
                if (avx512 && !wide) continue;
                got.assign(s.size(), 0);
                if (avx512) gammabytes::bytesByPowerAvx512(t, s.data(), s.size(), got.data());
                else gammabytes::bytesByPowerAvx2(t, s.data(), s.size(), got.data());
                for (std::size_t i = 0; i < s.size(); ++i)
                    ASSERT_EQ(int(got[i]), int(gammabytes::byteOf(t, s[i])))
                        << (avx512 ? "AVX-512 " : "AVX2 ") << t.gamma << " at " << s[i];
            }
        }
    };
    const std::uint32_t one = 0x3F800000u, lowest = gammabytes::kPowerLowestExponent << 23;
    const gammabytes::Table& t = gammabytes::table();
    ASSERT_TRUE(t.powerUsable);
    check(t, lowest, one, 1);
    check(t, 0, lowest, 997);
    for (const double gamma : {1.0, 0.6}) {
        const gammabytes::Table other = gammabytes::buildTable(gamma);
        ASSERT_TRUE(other.powerUsable) << gamma;
        check(other, 0, one, 61);
    }
    EXPECT_FALSE(gammabytes::buildTable(0.3).powerUsable);
}
#endif

// The colour step straight to bytes against the colour step then toByte, on
// values spread finely over the whole range so that thousands land next to
// a step, where the vector estimate hands over to the table.
TEST(GammaBytes, ColourStepToBytesMatchesTheFloatColourStep) {
    const std::size_t n = 700001;  // leaves a tail for every vector width
    std::vector<float> src(3 * n), lw(n), ld(n);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::size_t i = 0; i < n; ++i) {
        lw[i] = 0.25f + unit(rng);
        ld[i] = lw[i] * (0.5f + unit(rng));
        for (int c = 0; c < 3; ++c) {
            const float u = unit(rng);
            // Mostly inside [0, 1] after the ratio, some clamped, some far below.
            src[3 * i + std::size_t(c)] = c == 0 ? u * u * u * 1.2f : c == 1 ? u * 1.4f - 0.1f : u * 1e-5f;
        }
    }
    for (SimdLevel level : {SimdLevel::Avx2, SimdLevel::Avx512}) {
        if (level > detectedSimdLevel()) continue;
        std::vector<float> mapped(3 * n);
        tonemap_simd::colour(level, src.data(), lw.data(), ld.data(), n, tonecurve::kGamma, mapped.data());
        std::vector<std::uint8_t> bytes(3 * n);
        tonemap_simd::colourBytes(level, src.data(), lw.data(), ld.data(), n, gammabytes::table(), bytes.data());
        for (std::size_t i = 0; i < 3 * n; ++i)
            ASSERT_EQ(int(bytes[i]), int(toByte(mapped[i]))) << simdLevelName(level) << " element " << i;
    }
}

// Channels that are not a number, infinite, negative, signed zero, tiny or
// huge, through both vector colour steps, against the formula pixel by pixel.
TEST(GammaBytes, ColourStepTakesSpecialChannelsAsTheFormulaDoes) {
    const float specials[] = {NAN, INFINITY, -INFINITY, -0.0f, 0.0f, -1.0f, 1e-45f, 1e-30f, 0.999999f,
                              1.0f, 1.0000001f, 3e38f, 0.25f};
    const std::size_t k = sizeof specials / sizeof specials[0];
    const std::size_t n = k * k;  // every pair of specials in some two channels
    std::vector<float> src(3 * n), lw(n), ld(n);
    for (std::size_t i = 0; i < n; ++i) {
        src[3 * i] = specials[i % k];
        src[3 * i + 1] = specials[i / k];
        src[3 * i + 2] = specials[(i * 7) % k];
        lw[i] = i % 3 == 0 ? 0.5f : 2.0f;
        ld[i] = i % 5 == 0 ? 0.0f : 0.4f;
    }
    for (SimdLevel level : {SimdLevel::Avx2, SimdLevel::Avx512}) {
        if (level > detectedSimdLevel()) continue;
        std::vector<float> mapped(3 * n);
        std::vector<std::uint8_t> bytes(3 * n);
        tonemap_simd::colour(level, src.data(), lw.data(), ld.data(), n, tonecurve::kGamma, mapped.data());
        tonemap_simd::colourBytes(level, src.data(), lw.data(), ld.data(), n, gammabytes::table(), bytes.data());
        for (std::size_t i = 0; i < n; ++i) {
            ColorF in{{src[3 * i], src[3 * i + 1], src[3 * i + 2]}}, want;
            tonecurve::colourStep(in, lw[i], ld[i], want);
            for (int c = 0; c < 3; ++c) {
                const float got = mapped[3 * i + std::size_t(c)];
                ASSERT_EQ(std::memcmp(&got, &want[c], sizeof got), 0)
                    << simdLevelName(level) << " pixel " << i << " channel " << c << ": " << got << " vs " << want[c];
                ASSERT_EQ(int(bytes[3 * i + std::size_t(c)]), int(toByte(want[c]))) << simdLevelName(level) << " " << i;
            }
        }
    }
}

}  // namespace
