#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/edit_document.h"
#include "core/parallel.h"
#include "core/simd_dispatch.h"
#include "support/tone_map_oracle.h"
#include "tonemap/log_sum.h"
#include "tonemap/tone_curve.h"
#include "tonemap/tone_map_simd.h"

namespace {

constexpr float kKey = 0.36f, kWhite = 3.0f;

ColorImage uniform(int w, int h, float v) {
    ColorImage img(w, h);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = ColorF{{v, v, v}};
    return img;
}

// Noisy HDR scene over several decades, with a hard edge for the local operator.
ColorImage noisyScene(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> decade(-2.0f, 3.0f), tint(0.3f, 1.0f);
    ColorImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = std::pow(10.0f, decade(rng)) * (x > w / 2 ? 50.0f : 1.0f);
            img.at(x, y) = ColorF{{v * tint(rng), v * tint(rng), v * tint(rng)}};
        }
    return img;
}

bool bitwiseEqual(const ColorImage& a, const ColorImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorF)) == 0;
}
bool bitwiseEqual(const GrayImage& a, const GrayImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(float)) == 0;
}

class ToneMapTest : public ::testing::Test {
protected:
    std::unique_ptr<EditDocument> doc = std::make_unique<EditDocument>();
    void TearDown() override { setThreadLimit(0); }
};

TEST_F(ToneMapTest, UniformGreyMapsToTheKeyUnderBothOperators) {
    const float l1 = 0.36f / 1.36f;
    const float c = float(double(l1) * (1.0 + double(1.0f / 9.0f) * l1) / (1.0 + l1));
    for (float level : {0.01f, 0.5f, 1.0f, 37.0f, 1000.0f}) {
        const ColorImage in = uniform(31, 17, level);
        for (bool full : {false, true}) {
            ColorImage out;
            full ? doc->toneMapFull(in, out, kKey, kWhite) : doc->toneMapPreview(in, out, kKey, kWhite);
            const ByteImage bytes = toByteImage(out);
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_NEAR(doc->displayLuminance[i], c, 5e-5f) << level << " full " << full;
                for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(bytes[i][ch], 127) << level << " full " << full;
            }
        }
    }
}

TEST_F(ToneMapTest, PreviewNeverExceedsTheCurveBound) {
    ColorImage in = uniform(16, 16, 0.001f);
    in.at(5, 5) = ColorF{{1e7f, 1e7f, 1e7f}};
    ColorImage out;
    doc->toneMapPreview(in, out, kKey, kWhite);
    const float bound = 5.0f / 9.0f;
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_LE(doc->displayLuminance[i], bound);
    EXPECT_GT(doc->displayLuminance.at(5, 5), bound - 1e-4f);
    EXPECT_EQ(toByteImage(out).at(5, 5)[2], 195);
}

TEST_F(ToneMapTest, SaturatedChannelIsClampedBeforeGamma) {
    ColorImage in = uniform(8, 8, 0.2f);
    in.at(3, 3) = ColorF{{0.01f, 0.02f, 5.0f}};  // strongly red
    ColorImage out;
    doc->toneMapPreview(in, out, kKey, kWhite);
    const ColorF p = out.at(3, 3);
    EXPECT_EQ(p[2], 1.0f);
    EXPECT_GT(p[1], 0.0f);
    EXPECT_LT(p[1], 1.0f);
    EXPECT_LT(p[0], p[1]);
}

TEST_F(ToneMapTest, BlackAndEmptyPictures) {
    ColorImage out;
    for (bool full : {false, true}) {
        const ColorImage black = uniform(9, 7, 0.0f);
        full ? doc->toneMapFull(black, out, kKey, kWhite) : doc->toneMapPreview(black, out, kKey, kWhite);
        ASSERT_EQ(out.size(), black.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The local operator's base is the log-average itself, so its Ld is
            // the key's curve value; the colour step still gives black.
            if (!full) {
                EXPECT_EQ(doc->displayLuminance[i], 0.0f);
            }
            for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i][c], 0.0f);
        }
        const ColorImage empty;
        EXPECT_TRUE(full ? doc->toneMapFull(empty, out, kKey, kWhite) : doc->toneMapPreview(empty, out, kKey, kWhite));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(doc->displayLuminance.empty());
    }
}

TEST_F(ToneMapTest, DispatchFollowsFullResolution) {
    const ColorImage in = noisyScene(40, 30, 3);
    ColorImage preview, full, dispatched;
    doc->toneMapPreview(in, preview, kKey, kWhite);
    doc->toneMapFull(in, full, kKey, kWhite);
    ASSERT_FALSE(bitwiseEqual(preview, full));
    doc->fullResolution = false;
    doc->toneMap(in, dispatched, kKey, kWhite);
    EXPECT_TRUE(bitwiseEqual(dispatched, preview));
    doc->fullResolution = true;
    doc->toneMap(in, dispatched, kKey, kWhite);
    EXPECT_TRUE(bitwiseEqual(dispatched, full));
}

// Both operators against the literal transcription, for several thread counts,
// on a picture narrower and shorter than the window so every border case occurs.
TEST_F(ToneMapTest, MatchesTheLiteralOperatorsForAnyThreadCount) {
    const ColorImage in = noisyScene(45, 33, 11);
    const oracle::ToneMapResult preview = oracle::toneMapPreview(in, kKey, kWhite);
    const oracle::ToneMapResult full = oracle::toneMapFull(in, kKey, kWhite);
    for (int threads : {1, 2, 0}) {
        setThreadLimit(threads);
        ColorImage out;
        doc->toneMapPreview(in, out, kKey, kWhite);
        EXPECT_TRUE(bitwiseEqual(out, preview.out)) << threads;
        EXPECT_TRUE(bitwiseEqual(doc->displayLuminance, preview.displayLuminance)) << threads;
        doc->toneMapFull(in, out, kKey, kWhite);
        EXPECT_TRUE(bitwiseEqual(out, full.out)) << threads;
        EXPECT_TRUE(bitwiseEqual(doc->displayLuminance, full.displayLuminance)) << threads;
    }
}

TEST_F(ToneMapTest, LocalOperatorKeepsDetailAcrossAnEdge) {
    // A step edge: far from it both sides are uniform, so the detail factor is 1 there.
    ColorImage in(60, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 60; ++x) {
            const float v = x < 30 ? 0.1f : 100.0f;
            in.at(x, y) = ColorF{{v, v, v}};
        }
    ColorImage out;
    doc->toneMapFull(in, out, kKey, kWhite);
    const GrayImage ld = doc->displayLuminance;
    EXPECT_NEAR(ld.at(0, 5), ld.at(10, 5), 1e-6f);
    EXPECT_NEAR(ld.at(59, 5), ld.at(45, 5), 1e-6f);
    EXPECT_LT(ld.at(10, 5), ld.at(45, 5));
    EXPECT_EQ(doc->fullRowsDone.load(), 10);
}

TEST_F(ToneMapTest, DisplayLuminanceFollowsTheLastCall) {
    ColorImage out;
    doc->toneMapPreview(uniform(5, 5, 1.0f), out, kKey, kWhite);
    doc->toneMapPreview(uniform(3, 2, 0.0f), out, kKey, kWhite);
    EXPECT_EQ(doc->displayLuminance.width, 3);
    EXPECT_EQ(doc->displayLuminance.height, 2);
    EXPECT_EQ(doc->displayLuminance[0], 0.0f);
}

}  // namespace

namespace {

std::int64_t ulpDistance(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    std::int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    // Map sign-magnitude onto a monotone integer line.
    const std::int64_t la = ia < 0 ? std::int64_t(INT32_MIN) - ia : ia;
    const std::int64_t lb = ib < 0 ? std::int64_t(INT32_MIN) - ib : ib;
    return la > lb ? la - lb : lb - la;
}

template <typename T>
std::int64_t maxUlp(const Image<T>& a, const Image<T>& b) {
    if (!a.sameSize(b)) return INT64_MAX;
    const float* pa = reinterpret_cast<const float*>(a.pixels());
    const float* pb = reinterpret_cast<const float*>(b.pixels());
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < a.size() * sizeof(T) / sizeof(float); ++i) worst = std::max(worst, ulpDistance(pa[i], pb[i]));
    return worst;
}

bool sameBytes(const ByteImage& a, const ByteImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0;
}

// Scenes for the vector kernels: widths that leave every lane count in the
// last block, pictures narrower and shorter than the window, black pixels
// beside very bright ones (weights far below the exp's easy range), and one
// with an infinite pixel (a degenerate log-average that must still match).
struct Scene {
    const char* name;
    ColorImage image;
};

std::vector<Scene> vectorScenes() {
    std::vector<Scene> scenes;
    scenes.push_back({"91x47", noisyScene(91, 47, 21)});
    scenes.push_back({"29x40", noisyScene(29, 40, 22)});
    scenes.push_back({"1x30", noisyScene(1, 30, 23)});
    scenes.push_back({"37x1", noisyScene(37, 1, 24)});
    ColorImage extremes = noisyScene(53, 31, 25);
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 53; ++x)
            if ((x / 4 + y / 3) % 3 == 0) extremes.at(x, y) = ColorF{};
    extremes.at(20, 15) = ColorF{{1e12f, 1e12f, 1e12f}};
    extremes.at(52, 0) = ColorF{{3e30f, 3e30f, 3e30f}};
    scenes.push_back({"black and bright", std::move(extremes)});
    ColorImage infinite = noisyScene(40, 35, 26);
    infinite.at(17, 9) = ColorF{{INFINITY, 1.0f, 1.0f}};
    scenes.push_back({"infinite pixel", std::move(infinite)});
    return scenes;
}

class ToneMapLevelsTest : public ToneMapTest {
protected:
    void TearDown() override {
        setThreadLimit(0);
        setSimdLevel(detectedSimdLevel());
    }
};

// Every instruction set and thread count against the literal operators: the
// preview is bit for bit the literal one (its log and power give the C
// library's floats); the local operator's exp may differ from the C library's
// by an ulp, which may move a float sum by one rounding, so its pictures are
// held within 1 ulp, and the byte pictures must be identical.
TEST_F(ToneMapLevelsTest, EveryInstructionSetMatchesTheLiteralOperators) {
    std::int64_t worstFull = 0;
    for (const Scene& scene : vectorScenes()) {
        const oracle::ToneMapResult preview = oracle::toneMapPreview(scene.image, kKey, kWhite);
        const oracle::ToneMapResult full = oracle::toneMapFull(scene.image, kKey, kWhite);
        const ByteImage previewBytes = toByteImage(preview.out), fullBytes = toByteImage(full.out);
        for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Avx2, SimdLevel::Avx512}) {
            if (level > detectedSimdLevel()) continue;
            setSimdLevel(level);
            for (int threads : {1, 2, 0}) {
                setThreadLimit(threads);
                const std::string where = std::string(scene.name) + " " + simdLevelName(level) + " threads " +
                                          std::to_string(threads);
                ColorImage out;
                doc->toneMapPreview(scene.image, out, kKey, kWhite);
                EXPECT_EQ(maxUlp(out, preview.out), 0) << where;
                EXPECT_EQ(maxUlp(doc->displayLuminance, preview.displayLuminance), 0) << where;
                EXPECT_TRUE(sameBytes(toByteImage(out), previewBytes)) << where;
                // Displays go straight to bytes through the gamma byte table.
                ByteImage display;
                doc->displayLuminance.clear();
                doc->renderDisplay(scene.image, display);
                EXPECT_TRUE(sameBytes(display, previewBytes)) << where;
                EXPECT_EQ(maxUlp(doc->displayLuminance, preview.displayLuminance), 0) << where;
                doc->toneMapFull(scene.image, out, kKey, kWhite);
                const std::int64_t ulps = std::max(maxUlp(out, full.out), maxUlp(doc->displayLuminance, full.displayLuminance));
                EXPECT_LE(ulps, 1) << where;
                worstFull = std::max(worstFull, ulps);
                EXPECT_TRUE(sameBytes(toByteImage(out), fullBytes)) << where;
                EXPECT_EQ(doc->fullRowsDone.load(), scene.image.height) << where;
            }
        }
    }
    std::cout << "local operator: worst distance from the literal one " << worstFull << " ulp\n";
}

// A picture of more than four chunks of the log-sum, so that the preview's
// log-average is summed in pieces on several threads while each pixel's
// luminance is kept for the mapping pass.
TEST_F(ToneMapLevelsTest, LargePreviewMatchesTheLiteralOneOnEveryThreadCount) {
    const ColorImage in = noisyScene(613, 449, 41);
    ASSERT_GT(in.size(), 4 * logsum::kChunk);
    const oracle::ToneMapResult preview = oracle::toneMapPreview(in, kKey, kWhite);
    const ByteImage previewBytes = toByteImage(preview.out);
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Avx2, SimdLevel::Avx512}) {
        if (level > detectedSimdLevel()) continue;
        setSimdLevel(level);
        for (int threads : {1, 2, 0}) {
            setThreadLimit(threads);
            const std::string where = std::string(simdLevelName(level)) + " threads " + std::to_string(threads);
            ColorImage out;
            doc->toneMapPreview(in, out, kKey, kWhite);
            EXPECT_TRUE(bitwiseEqual(out, preview.out)) << where;
            EXPECT_TRUE(bitwiseEqual(doc->displayLuminance, preview.displayLuminance)) << where;
            ByteImage display;
            doc->displayLuminance.clear();
            doc->renderDisplay(in, display);
            EXPECT_TRUE(sameBytes(display, previewBytes)) << where;
            EXPECT_TRUE(bitwiseEqual(doc->displayLuminance, preview.displayLuminance)) << where;
        }
    }
}

// The base layer's two ways of dividing by the range deviation (a true
// division, kept for pictures with non-finite logs, and the corrected
// product used otherwise), with and without the exp's range check, must give
// the same base on an ordinary picture.
TEST(BaseLayerKernel, DivisionAndCorrectedProductAgree) {
    const int W = 45, H = 30;
    const std::ptrdiff_t stride = W + tonemap_simd::kPadLeft + tonemap_simd::kPadRight;
    std::vector<float> ell(std::size_t(stride) * H, 0.0f);
    std::vector<double> ellD(ell.size(), 0.0);
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> level(-6.0f, 5.0f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y * stride + tonemap_simd::kPadLeft + x);
            ell[i] = level(rng);
            ellD[i] = ell[i];
        }
    const GrayImage k = gaussianKernel2D(5.0f);
    std::vector<double> kd(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) kd[i] = k[i];
    for (SimdLevel lv : {SimdLevel::Avx2, SimdLevel::Avx512}) {
        if (lv > detectedSimdLevel()) continue;
        std::vector<float> divided(W), product(W), unchecked(W);
        for (int y = 0; y < H; ++y) {
            const float* e = ell.data() + tonemap_simd::kPadLeft;
            const double* ed = ellD.data() + tonemap_simd::kPadLeft;
            tonemap_simd::baseRow(lv, false, false, e, ed, stride, W, H, y, kd.data(), divided.data());
            tonemap_simd::baseRow(lv, true, false, e, ed, stride, W, H, y, kd.data(), product.data());
            tonemap_simd::baseRow(lv, true, true, e, ed, stride, W, H, y, kd.data(), unchecked.data());
            ASSERT_EQ(std::memcmp(divided.data(), product.data(), W * sizeof(float)), 0) << simdLevelName(lv) << " row " << y;
            ASSERT_EQ(std::memcmp(product.data(), unchecked.data(), W * sizeof(float)), 0) << simdLevelName(lv) << " row " << y;
        }
    }
}

// The curve's first step avoids its division except next to a float halfway
// point and for tiny, huge or undefined values; every kind against the formula.
TEST(ToneCurve, VectorCurveGivesTheFormulasFloats) {
    // Each kind fills whole vectors, so that no other lane sends the vector
    // down the division.
    std::vector<float> l;
    for (const float v : {0.0f, 1e-45f, 0x1p-100f, std::nextafter(0x1p-100f, 0.0f), 1e-20f, 0.36f, 1.0f, 3.0f,
                          0x1p100f, std::nextafter(0x1p100f, INFINITY), 1e38f, FLT_MAX, INFINITY, NAN})
        l.insert(l.end(), 16, v);
    // And a sweep, so that some values land next to a halfway point.
    for (std::uint32_t b = 0x30000000u; b < 0x50000000u; b += 977) {
        float f;
        std::memcpy(&f, &b, sizeof f);
        l.push_back(f);
    }
    for (const float u : {1.0f / 9.0f, 0.0f}) {
        std::vector<float> want(l.size());
        for (std::size_t i = 0; i < l.size(); ++i) want[i] = tonecurve::curve(l[i], u);
        for (SimdLevel lv : {SimdLevel::Avx2, SimdLevel::Avx512}) {
            if (lv > detectedSimdLevel()) continue;
            std::vector<float> got(l.size());
            tonemap_simd::curve(lv, l.data(), l.size(), 1.0f, u, got.data());
            for (std::size_t i = 0; i < l.size(); ++i)
                ASSERT_TRUE(std::memcmp(&got[i], &want[i], sizeof(float)) == 0 ||
                            (std::isnan(got[i]) && std::isnan(want[i])))
                    << simdLevelName(lv) << " at " << l[i] << ": " << got[i] << " vs " << want[i];
        }
    }
}

// Tiles share each weight between a pixel and its neighbour below; whatever
// the tile shape, every row must get the row kernel's bits. The weight store
// starts out filled with NaN and is reused from tile to tile, as the
// operator does, so a weight read before it is written would show. Tiles
// whose logs lie close together round by the cheaper route; the smooth
// fields cross zero (logs of exactly 0 and a float step from it), so that
// sums cancel, and one carries a bright spot that keeps its tiles off it.
TEST(BaseLayerKernel, TilesGiveTheRowKernelsBits) {
    const int W = 77, H = 50;
    const std::ptrdiff_t stride = W + tonemap_simd::kPadLeft + tonemap_simd::kPadRight;
    const GrayImage k = gaussianKernel2D(5.0f);
    std::vector<double> kd(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) kd[i] = k[i];
    struct Shape {
        std::int32_t columns, rows;
    };
    const Shape shapes[] = {{16, 7}, {32, 50}, {48, 13}, {128, 16}, {16, 1}};
    enum Field { kRandom, kWide, kSmooth, kSmoothSpot };
    for (const Field field : {kRandom, kWide, kSmooth, kSmoothSpot}) {
        // kWide: a few logs 18 apart, beyond the exp's easy range.
        const bool wide = field == kWide;
        std::vector<float> ell(std::size_t(stride) * H, 0.0f);
        std::vector<double> ellD(ell.size(), 0.0);
        std::mt19937 rng(wide ? 41 : 43);
        std::uniform_real_distribution<float> level(-6.0f, 5.0f), ripple(-0.05f, 0.05f);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::size_t i = std::size_t(y * stride + tonemap_simd::kPadLeft + x);
                if (field == kRandom || field == kWide) {
                    ell[i] = wide && (x * 7 + y * 3) % 23 == 0 ? 12.0f : level(rng);
                } else {
                    float v = 0.02f * float(x - 38) + ripple(rng);
                    if ((x + y) % 11 == 0) v = 0.0f;
                    if ((x + 2 * y) % 13 == 0) v = (x % 2 ? 1.0f : -1.0f) * 0x1p-25f;
                    if (field == kSmoothSpot && x > 60 && y > 30 && y < 36) v = 4.5f;
                    ell[i] = v;
                }
                ellD[i] = ell[i];
            }
        const float* e = ell.data() + tonemap_simd::kPadLeft;
        const double* ed = ellD.data() + tonemap_simd::kPadLeft;
        for (SimdLevel lv : {SimdLevel::Avx2, SimdLevel::Avx512}) {
            if (lv > detectedSimdLevel()) continue;
            std::vector<float> expected(std::size_t(W) * H);
            for (int y = 0; y < H; ++y)
                tonemap_simd::baseRow(lv, true, !wide, e, ed, stride, W, H, y, kd.data(), &expected[std::size_t(y) * W]);
            int fast = 0, slow = 0;
            for (const Shape& shape : shapes) {
                std::vector<double> ring(tonemap_simd::ringSize(shape.columns), std::nan(""));
                std::vector<float> got(expected.size(), -1.0f);
                for (int yb = 0; yb < H; yb += shape.rows)
                    for (int xs = 0; xs < W; xs += shape.columns) {
                        const int ye = std::min(H, yb + shape.rows);
                        const bool inRange =
                            tonemap_simd::tileRoundsInRange(e, stride, W, H, xs, shape.columns, yb, ye, kd.data());
                        ++(inRange ? fast : slow);
                        for (int y = yb; y < ye; ++y)
                            tonemap_simd::baseTileRow(lv, !wide, inRange, e, ed, stride, W, H, xs, shape.columns, yb,
                                                      y, kd.data(), ring.data(), &got[std::size_t(y) * W]);
                    }
                EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0)
                    << simdLevelName(lv) << " tiles " << shape.columns << " x " << shape.rows << " field " << field;
                // Each band of a strip continuing with the store the band above left.
                std::fill(got.begin(), got.end(), -1.0f);
                for (int xs = 0; xs < W; xs += shape.columns) {
                    std::fill(ring.begin(), ring.end(), std::nan(""));
                    for (int yb = 0; yb < H; yb += shape.rows) {
                        const int ye = std::min(H, yb + shape.rows);
                        const bool inRange =
                            tonemap_simd::tileRoundsInRange(e, stride, W, H, xs, shape.columns, yb, ye, kd.data());
                        for (int y = yb; y < ye; ++y)
                            tonemap_simd::baseTileRow(lv, !wide, inRange, e, ed, stride, W, H, xs, shape.columns, 0,
                                                      y, kd.data(), ring.data(), &got[std::size_t(y) * W]);
                    }
                }
                EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0)
                    << simdLevelName(lv) << " continued tiles " << shape.columns << " x " << shape.rows;
            }
            // Both routes ran where the field asks for them.
            if (field == kSmooth) {
                EXPECT_EQ(slow, 0) << simdLevelName(lv);
            } else if (field == kSmoothSpot) {
                EXPECT_TRUE(fast > 0 && slow > 0) << fast << " " << slow;
            } else {
                EXPECT_EQ(fast, 0) << simdLevelName(lv);
            }
        }
    }
}

}  // namespace

// The exp's range check is left out only when no two logs lie more than 15
// apart (half of (15 / 0.4)^2 is 703, inside the exp's easy range).
TEST(BaseLayerKernel, RangeCheckIsLeftOutOnlyForSmallDifferences) {
    struct Case {
        std::vector<float> ell;
        bool small;
    };
    const std::vector<Case> cases = {
        {{}, true},
        {{-6.0f, 9.0f, 0.5f}, true},
        {{-6.0f, 9.0001f}, false},
        {{3.0f, -20.0f}, false},
        {{0.0f, INFINITY}, false},
        {{-INFINITY, 0.0f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tonemap_simd::differencesStaySmall(c.ell.data(), c.ell.size()), c.small) << c.ell.size();
}

// Both checks scan the logs in parallel pieces: a value that fails them
// counts wherever it lies, on any thread count.
TEST(BaseLayerKernel, PictureChecksSeeEveryValue) {
    const std::size_t n = 300001;
    for (int threads : {1, 2, 0}) {
        setThreadLimit(threads);
        for (std::size_t at : {std::size_t(0), std::size_t(65536), n / 2, n - 1}) {
            std::vector<float> ell(n, 1.0f);
            ell[at] = 16.5f;
            EXPECT_FALSE(tonemap_simd::differencesStaySmall(ell.data(), n)) << at;
            EXPECT_TRUE(tonemap_simd::differencesAvoidExtremes(ell.data(), n)) << at;
            ell[at] = 0x1p-80f;
            EXPECT_FALSE(tonemap_simd::differencesAvoidExtremes(ell.data(), n)) << at;
            ell[at] = NAN;
            EXPECT_FALSE(tonemap_simd::differencesAvoidExtremes(ell.data(), n)) << at;
            ell[at] = 0.0f;
            EXPECT_TRUE(tonemap_simd::differencesAvoidExtremes(ell.data(), n)) << at;
            EXPECT_TRUE(tonemap_simd::differencesStaySmall(ell.data(), n)) << at;
        }
    }
    setThreadLimit(0);
}
