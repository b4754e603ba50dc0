#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/parallel.h"
#include "core/simd_dispatch.h"
#include "core/vector_math.h"

namespace {

std::vector<SimdLevel> vectorLevels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel l : {SimdLevel::Avx2, SimdLevel::Avx512})
        if (l <= detectedSimdLevel()) levels.push_back(l);
    return levels;
}

std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Same float, or both not a number.
bool sameFloat(float a, float b) { return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b)); }

// On an emulated processor the float walks below take every 17th of their
// points (odd, so every low mantissa bit still comes up).
#ifdef VELMORA_EMULATED_BUILD
constexpr std::uint32_t kWalkSparseness = 17;
#else
constexpr std::uint32_t kWalkSparseness = 1;
#endif

// Error of y against the long double reference, in ulps of the double nearest to it.
double ulpError(double y, long double ref) {
    const double r = double(ref);
    if (r == 0.0) return y == 0.0 ? 0.0 : 1e9;
    const double ulp = std::nextafter(std::fabs(r), INFINITY) - std::fabs(r);
    return double(std::fabs((long double)y - ref) / (long double)ulp);
}

TEST(VectorMath, ExpIsWithinOneUlpOverTheWholeRange) {
    // A dense sweep of the range the operators use, random points, and the
    // edges where lanes go to the C library.
    std::vector<double> x;
    for (double v = -745.5; v <= 709.5; v += 1.0 / 1024.0) x.push_back(v);
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> small(-0.05, 0.05), wide(-708.0, 0.0);
    for (int i = 0; i < 300000; ++i) x.push_back(small(rng));
    for (int i = 0; i < 300000; ++i) x.push_back(wide(rng));
    for (double v : {0.0, -0.0, 1e-300, -1e-300, -708.0, std::nextafter(-708.0, -1000.0), 708.0,
                     std::nextafter(708.0, 1000.0), -744.44, -746.0, -1e6, 0.5 * std::log(2.0) / 16.0})
        x.push_back(v);
    std::vector<double> y(x.size());
    for (SimdLevel level : vectorLevels()) {
        vmath::expBatch(level, x.data(), y.data(), x.size());
        double worst = 0.0;
        std::size_t differsFromLibm = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double e = ulpError(y[i], std::exp((long double)x[i]));
            worst = std::max(worst, e);
            ASSERT_LT(e, 1.0) << simdLevelName(level) << " x=" << x[i];
            differsFromLibm += y[i] != std::exp(x[i]);
        }
        std::cout << simdLevelName(level) << ": worst " << worst << " ulp, " << differsFromLibm << " of "
                  << x.size() << " differ from the C library\n";
    }
    const double special[] = {-INFINITY, NAN, INFINITY, 800.0};
    double out[4];
    for (SimdLevel level : vectorLevels()) {
        vmath::expBatch(level, special, out, 4);
        EXPECT_EQ(out[0], 0.0);
        EXPECT_TRUE(std::isnan(out[1]));
        EXPECT_EQ(out[2], INFINITY);
        EXPECT_EQ(out[3], INFINITY);
    }
}

TEST(VectorMath, ExpOfMinusHalfASquareHasTheExpsBits) {
    // Squared quotients of the local operator's range weights: dense near 0,
    // random over the whole range, and both sides of where libm takes over.
    std::vector<double> qq;
    for (double v = 0.0; v <= 1500.0; v += 1.0 / 512.0) qq.push_back(v);
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> small(0.0, 0.1), wide(0.0, 1420.0);
    for (int i = 0; i < 200000; ++i) qq.push_back(small(rng));
    for (int i = 0; i < 200000; ++i) qq.push_back(wide(rng));
    for (double v : {0x1p-200, 1e-30, 1416.0, std::nextafter(1416.0, 0.0), std::nextafter(1416.0, 2000.0), 1490.0,
                     1e6, double(INFINITY), double(NAN)})
        qq.push_back(v);
    std::vector<double> x(qq.size()), want(qq.size()), got(qq.size());
    for (std::size_t i = 0; i < qq.size(); ++i) x[i] = -0.5 * qq[i];
    for (SimdLevel level : vectorLevels()) {
        vmath::expBatch(level, x.data(), want.data(), x.size());
        vmath::expNegHalfSquareBatch(level, qq.data(), got.data(), qq.size());
        for (std::size_t i = 0; i < qq.size(); ++i) {
            std::uint64_t a, b;
            std::memcpy(&a, &want[i], 8);
            std::memcpy(&b, &got[i], 8);
            ASSERT_TRUE(a == b || (std::isnan(want[i]) && std::isnan(got[i])))
                << simdLevelName(level) << " qq=" << qq[i] << ": " << want[i] << " vs " << got[i];
        }
    }
}

// The float results must be the ones the C library's double functions round
// to, bit for bit: a dense sweep of floats plus the awkward ones.
TEST(VectorMath, LogAndGammaGiveTheLibraryFloats) {
    std::vector<float> logIn, gammaIn;
    for (std::uint32_t b = bitsOf(1e-6f); b < bitsOf(3e38f); b += 61 * kWalkSparseness) {
        float f;
        std::memcpy(&f, &b, 4);
        logIn.push_back(f);
    }
    for (std::uint32_t b = 0; b <= bitsOf(1.0f); b += 29 * kWalkSparseness) {
        float f;
        std::memcpy(&f, &b, 4);
        gammaIn.push_back(f);
    }
    for (float v : {1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), 1e-6f, 1e-45f, 1e-38f})
        logIn.push_back(v), gammaIn.push_back(std::min(v, 1.0f));
    for (float v : {0.0f, -1.0f, INFINITY, NAN, 1e-40f}) logIn.push_back(v);
    gammaIn.push_back(0.0f);
    gammaIn.push_back(1.0f);

    const float scale = float(1.0 / std::log(10.0));
    const double gamma = double(1.0f / 2.2f);
    std::vector<float> want(logIn.size()), got(logIn.size());
    vmath::log10ToFloatBatch(SimdLevel::Scalar, logIn.data(), scale, want.data(), logIn.size());
    std::vector<float> wantG(gammaIn.size()), gotG(gammaIn.size());
    vmath::gammaToFloatBatch(SimdLevel::Scalar, gammaIn.data(), gamma, wantG.data(), gammaIn.size());
    for (SimdLevel level : vectorLevels()) {
        vmath::log10ToFloatBatch(level, logIn.data(), scale, got.data(), logIn.size());
        for (std::size_t i = 0; i < logIn.size(); ++i)
            ASSERT_TRUE(sameFloat(got[i], want[i])) << simdLevelName(level) << " log of " << logIn[i];
        vmath::gammaToFloatBatch(level, gammaIn.data(), gamma, gotG.data(), gammaIn.size());
        for (std::size_t i = 0; i < gammaIn.size(); ++i)
            ASSERT_TRUE(sameFloat(gotG[i], wantG[i])) << simdLevelName(level) << " gamma of " << gammaIn[i];
    }
}

TEST(VectorMath, PowerOfTenGivesTheLibraryFloats) {
    std::vector<float> x;
    for (float v = -60.0f; v <= 60.0f; v = std::nextafter(v, 100.0f) + 1e-5f) x.push_back(v);
    for (float v : {0.0f, -0.0f, 1e-30f, -320.0f, 320.0f, 38.5f, -45.5f, INFINITY, -INFINITY, NAN}) x.push_back(v);
    std::vector<float> want(x.size()), got(x.size());
    vmath::pow10ToFloatBatch(SimdLevel::Scalar, x.data(), want.data(), x.size());
    for (SimdLevel level : vectorLevels()) {
        vmath::pow10ToFloatBatch(level, x.data(), got.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(sameFloat(got[i], want[i])) << simdLevelName(level) << " 10^" << x[i];
    }
}

// Every `step`-th float in (0, 1], from the smallest subnormal up.
std::vector<float> everyFloatUpToOne(std::uint32_t step) {
    std::vector<float> x;
    for (std::uint32_t b = 1; b <= bitsOf(1.0f); b += step) {
        float f;
        std::memcpy(&f, &b, 4);
        x.push_back(f);
    }
    return x;
}

// Dark Glass in place: positive elements take the power of their scaled
// value, every other element keeps its bits, whatever the run's length (so
// every vector tail) and wherever the odd elements fall in a vector.
TEST(VectorMath, PowerInPlaceTakesPositivesOnly) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> level(0.0f, 3.0f);
    const float top = 3.0f, inv = 1.0f / top;
    const float signallingNan = [] {
        const std::uint32_t b = 0x7FA00001u;
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    }();
    const float odd[] = {0.0f, -0.0f, -1.5f, NAN, signallingNan, -INFINITY, 1e-40f, top, std::nextafter(top, 4.0f)};
    for (std::size_t n : {std::size_t(1), std::size_t(7), std::size_t(16), std::size_t(45), std::size_t(301)}) {
        std::vector<float> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = i % 5 == 3 ? odd[(i / 5) % std::size(odd)] : level(rng);
        std::vector<float> want = v;
        const vmath::GammaTables power = vmath::powerTables(double(1.2f));
        vmath::scaledPowOfPositivesInPlace(SimdLevel::Scalar, want.data(), n, inv, power, double(top));
        for (SimdLevel lv : vectorLevels()) {
            std::vector<float> got = v;
            vmath::scaledPowOfPositivesInPlace(lv, got.data(), n, inv, power, double(top));
            for (std::size_t i = 0; i < n; ++i) {
                if (v[i] > 0.0f) {
                    ASSERT_TRUE(sameFloat(got[i], want[i])) << simdLevelName(lv) << " " << n << " " << v[i];
                } else {
                    ASSERT_EQ(bitsOf(got[i]), bitsOf(v[i])) << simdLevelName(lv) << " " << n << " at " << i;
                    ASSERT_EQ(bitsOf(want[i]), bitsOf(v[i])) << n << " at " << i;
                }
            }
        }
    }
}

// Dark Glass's power in place against libm: every float in (0, 1] a step
// apart, the edges, and values above 1 that libm takes; the series route
// (exponents in (0, 2]) and the log and exp route, with exponents beyond the
// vector exp's reach as well.
TEST(VectorMath, PowerInPlaceGivesTheLibraryFloats) {
    std::vector<float> x = everyFloatUpToOne(127 * kWalkSparseness);
    for (float v : {1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), 2.0f, INFINITY}) x.push_back(v);
    const struct {
        double exponent, scale;
    } cases[] = {{double(1.2f), 1.0}, {double(1.2f), 37.25}, {double(1.2f), 1e30}, {double(1.2f), 1e-30},
                 {0.5, 3.0},          {2.5, 2.0},           {-1.5, 0.25},        {4.5, 2.0}};
    std::vector<float> want(x.size()), got(x.size());
    for (const auto& c : cases) {
        const vmath::GammaTables power = vmath::powerTables(c.exponent);
        want = x;
        vmath::scaledPowOfPositivesInPlace(SimdLevel::Scalar, want.data(), want.size(), 1.0f, power, c.scale);
        for (SimdLevel level : vectorLevels()) {
            got = x;
            vmath::scaledPowOfPositivesInPlace(level, got.data(), got.size(), 1.0f, power, c.scale);
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_TRUE(sameFloat(got[i], want[i])) << simdLevelName(level) << " " << c.scale << " * " << x[i]
                                                        << "^" << c.exponent;
        }
    }
}

// The gloss curve's offset power against libm: the same floats, plus the
// values the vector route leaves to libm (0, negatives, not a number, above
// 1); an offset that cancels most of the scaled power (1 - x^0.3 next to x =
// 1), huge and tiny terms, and every length up to two vectors, so that every
// tail runs.
TEST(VectorMath, OffsetPowerGivesTheLibraryFloats) {
    std::vector<float> x = everyFloatUpToOne(127 * kWalkSparseness);
    for (float v = 1.0f; v > 0.999f; v = std::nextafter(v, 0.0f)) x.push_back(v);
    for (float v : {0.0f, -0.0f, -0.5f, NAN, INFINITY, 1.5f, 2.0f}) x.push_back(v);
    const struct {
        double exponent, offset, scale;
    } cases[] = {{double(0.05f), 3.2, -1.1}, {0.4, 0.0, 2.0},   {3.0, 1.0, 5.0},      {-0.5, 0.5, 1.0},
                 {6.0, 0.1, 1.0},            {0.3, 1.0, -1.0},  {2.5, 1.0, -1.0},     {1.2, 1e6, 1e-3},
                 {0.7, -1e-30, 1e-30},       {1.5, 0.0, 1e-40}};
    std::vector<float> want(x.size()), got(x.size());
    for (const auto& c : cases) {
        const vmath::GammaTables power = vmath::powerTables(c.exponent);
        vmath::offsetPowToFloatBatch(SimdLevel::Scalar, x.data(), x.size(), power, c.offset, c.scale, want.data());
        for (SimdLevel level : vectorLevels()) {
            vmath::offsetPowToFloatBatch(level, x.data(), x.size(), power, c.offset, c.scale, got.data());
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_TRUE(sameFloat(got[i], want[i])) << simdLevelName(level) << " " << c.offset << " + " << c.scale
                                                        << " * " << x[i] << "^" << c.exponent;
            // Short arrays from the end of the list, where the odd values are.
            for (std::size_t n = 1; n <= 16; ++n) {
                const std::size_t from = x.size() - n;
                std::vector<float> part(n, -7.0f);
                vmath::offsetPowToFloatBatch(level, x.data() + from, n, power, c.offset, c.scale, part.data());
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_TRUE(sameFloat(part[i], want[from + i])) << simdLevelName(level) << " n " << n << " at " << i;
            }
        }
    }
}

TEST(VectorMath, LevelCanBeLoweredButNotRaised) {
    const SimdLevel best = detectedSimdLevel();
    setSimdLevel(SimdLevel::Scalar);
    EXPECT_EQ(simdLevel(), SimdLevel::Scalar);
    setSimdLevel(SimdLevel::Avx512);
    EXPECT_EQ(simdLevel(), best);
}

}  // namespace

// Every float the colour step can raise to the gamma, on all cores: the
// table-driven power must round like the library's double pow everywhere.
TEST(VectorMath, GammaGivesTheLibraryFloatForEveryFloatUpToOne) {
    const double gamma = double(1.0f / 2.2f);
    constexpr std::uint32_t kBlock = 1u << 16;
    const std::uint32_t end = bitsOf(1.0f) + 1;
    const std::int32_t blocks = std::int32_t((end + kBlock - 1) / kBlock);
    const std::vector<SimdLevel> levels = vectorLevels();
    std::atomic<std::uint64_t> wrong{0};
    std::atomic<std::uint32_t> firstWrong{~0u};
#ifdef VELMORA_EMULATED_BUILD
    constexpr std::int32_t kEveryNthBlock = 64;
#elif defined(VELMORA_SANITIZED_BUILD)
    constexpr std::int32_t kEveryNthBlock = 16;  // the Release build checks every float
#else
    constexpr std::int32_t kEveryNthBlock = 1;
#endif
    parallelRows(blocks, [&](std::int32_t blk) {
        if (blk % kEveryNthBlock != 0) return;
        const std::uint32_t b0 = std::uint32_t(blk) * kBlock, n = std::min(kBlock, end - b0);
        std::vector<float> x(n), want(n), got(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t b = b0 + i;
            std::memcpy(&x[i], &b, 4);
        }
        vmath::gammaToFloatBatch(SimdLevel::Scalar, x.data(), gamma, want.data(), n);
        for (SimdLevel level : levels) {
            vmath::gammaToFloatBatch(level, x.data(), gamma, got.data(), n);
            for (std::uint32_t i = 0; i < n; ++i)
                if (!sameFloat(got[i], want[i])) {
                    wrong.fetch_add(1);
                    std::uint32_t seen = firstWrong.load();
                    while (b0 + i < seen && !firstWrong.compare_exchange_weak(seen, b0 + i)) {
                    }
                }
        }
    });
    float first = 0.0f;
    const std::uint32_t fb = firstWrong.load();
    std::memcpy(&first, &fb, 4);
    EXPECT_EQ(wrong.load(), 0u) << "first at " << first;
}
