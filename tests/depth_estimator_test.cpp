/*
 * Checks the depth stage from its single steps up to the whole document. The first tests set the
 * fields of DepthEstimator and call computeResponse or bilateralFilter on small hand-made images.
 * Others go through setParameters and run, which fills the filtered, gradient and normal images
 * the caller passes in and leaves response and depth in the estimator. The last group reaches the
 * same path through EditDocument::runDepth and its flags. A matte marks the object by a non-zero
 * third channel, and refused runs are checked for leaving their outputs as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/edit_document.h"
#include "core/simd_dispatch.h"
#include "support/kernel_oracles.h"
#include "core/parallel.h"
#include "shape/depth_estimator.h"

namespace {

// Rows of '#' (inside) and '.' (outside).
ByteImage matteFrom(const std::vector<std::string>& rows) {
    // The first row sets the width, so the list must not be empty and no later row may be shorter.
    // Only '#' pixels are written; the rest count as outside because a new ByteImage holds zeros.
    ByteImage m(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (rows[std::size_t(y)][std::size_t(x)] == '#') m.at(x, y) = ColorB{{0, 0, 255}};
    return m;
}

// The third channel alone decides, and any non-zero value will do: tests below use 1, 200 and 255.
bool inside(const ByteImage& m, std::size_t i) { return m[i][2] != 0; }

GrayImage filled(int w, int h, float v) {
    GrayImage g(w, h);
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = v;
    return g;
}

// Stricter than comparing floats: 0.0 and -0.0 differ here, and equal NaN patterns match. The size
// test comes first because memcmp reads a.size() floats from both images.
bool sameBits(const GrayImage& a, const GrayImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(float)) == 0;
}


// The thread limit and vector level are set by free functions and outlast a test, so the
// destructor resets them even when an ASSERT returns early. It sets fixed values, not those found
// on entry, so guards must not be nested.
struct ThreadLimitGuard {
    ~ThreadLimitGuard() {
        setThreadLimit(0);
        setSimdLevel(SimdLevel::Avx512);
    }
};

// Every vector width this processor runs, the plain one first.
std::vector<SimdLevel> isaLevels() {
    // Scalar goes in without asking the processor, so the list is never empty. The comparison
    // below relies on the enumerators rising with vector width.
    std::vector<SimdLevel> levels{SimdLevel::Scalar};
    for (SimdLevel l : {SimdLevel::Avx2, SimdLevel::Avx512})
        if (int(l) <= int(detectedSimdLevel())) levels.push_back(l);
    return levels;
}

}  // namespace

TEST(DepthResponse, HalfAtGeometricMeanAndZeroOutsideMatte) {
    // Inside: 0.25, 4 and 1, whose geometric mean is 1; the bright outside
    // pixels must not take part.
    const ByteImage matte = matteFrom({"....", ".###", "...."});
    GrayImage lum = filled(4, 3, 1000.0f);
    lum.at(1, 1) = 0.25f;
    lum.at(2, 1) = 4.0f;
    lum.at(3, 1) = 1.0f;
    DepthEstimator est;
    est.responseExponent = 0.5f;
    // computeResponse is called without run here, so the test has to supply the image it writes
    // into.
    est.response = std::make_unique<GrayImage>(4, 3);
    est.computeResponse(lum, matte);
    // semiSaturation is the mean raised to the exponent; with a mean of 1 the two are the same
    // number, so the flat image further down is what tells them apart.
    EXPECT_NEAR(est.semiSaturation, 1.0f, 1e-6f);
    EXPECT_NEAR(est.response->at(3, 1), 0.5f, 1e-6f);
    EXPECT_NEAR(est.response->at(2, 1), 2.0f / 3.0f, 1e-6f);  // sqrt(4) / (sqrt(4) + 1)
    // The response is L^n / (L^n + semiSaturation): sqrt(0.25) / (sqrt(0.25) + 1) = 0.5 / 1.5.
    EXPECT_NEAR(est.response->at(1, 1), 1.0f / 3.0f, 1e-6f);
    for (std::size_t i = 0; i < lum.size(); ++i)
        if (!inside(matte, i)) {
            EXPECT_EQ((*est.response)[i], 0.0f) << i;
        }

    // All pixels equal: the mean is that luminance and the response exactly 0.5.
    const GrayImage flat = filled(4, 3, 2.0f);
    est.computeResponse(flat, matte);
    // 2^0.5 = 1.414, not the mean 2 itself: the exponent has been applied.
    EXPECT_NEAR(est.semiSaturation, std::pow(2.0f, 0.5f), 1e-6f);
    // Exact equality holds because the pixel's power and semiSaturation must be the same float,
    // and x / (x + x) has no rounding error.
    EXPECT_EQ(est.response->at(2, 1), 0.5f);
}

TEST(DepthRun, OutsideMatteIsZeroEverywhereAndDisplayShowsResponse) {
    const ByteImage matte = matteFrom({"......", ".####.", ".####.", ".##...", "......"});
    GrayImage lum(6, 5);
    // The pattern of seven shifts against rows of six, so neighbouring rows differ. Values run
    // from 0.1 to 2.32; none is zero, which the strict checks for positive inside values need.
    for (std::size_t i = 0; i < lum.size(); ++i) lum[i] = 0.1f + 0.37f * float(i % 7);
    DepthEstimator est;
    est.setParameters(0.05f, 0.2f, 0.73f, 3);
    // The outputs start empty: run has to give them their size.
    GrayImage filtered;
    ColorImage grad, normal;
    bool done = false;
    ASSERT_TRUE(est.run(lum, matte, {filtered, grad, normal}, done));
    EXPECT_TRUE(done);
    ByteImage display;
    DepthEstimator::renderDepthDisplay(filtered, matte, display);
    ASSERT_TRUE(display.sameSize(matte));
    for (std::size_t i = 0; i < lum.size(); ++i) {
        if (inside(matte, i)) {
            EXPECT_GT(filtered[i], 0.0f);
            EXPECT_GT((*est.depth)[i], 0.0f);
            // The display truncates and does not round: a filtered value of 0.5 gives 127.5 and so
            // grey 127.
            const int grey = int(255.0f * filtered[i]);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(display[i][c], grey);
        } else {
            EXPECT_EQ((*est.response)[i], 0.0f);
            EXPECT_EQ(filtered[i], 0.0f);
            EXPECT_EQ((*est.depth)[i], 0.0f);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(display[i][c], 0);
        }
    }
}

TEST(DepthInverse, RecoversLuminanceWhenTheFilterChangesNothing) {
    // A window of one pixel: F = R, so D is the luminance itself.
    const ByteImage matte = matteFrom({"###.", "####"});
    GrayImage lum(4, 2);
    // In row order, 9.0 falls under the only '.' and is skipped below; 40.0 is the largest value
    // checked.
    const float values[] = {0.02f, 0.5f, 3.0f, 9.0f, 0.7f, 1.0f, 12.0f, 40.0f};
    for (std::size_t i = 0; i < lum.size(); ++i) lum[i] = values[i];
    DepthEstimator est;
    est.setParameters(0.0001f, 0.1f, 0.73f, 1);
    GrayImage filtered;
    ColorImage grad, normal;
    bool done = false;
    ASSERT_TRUE(est.run(lum, matte, {filtered, grad, normal}, done));
    for (std::size_t i = 0; i < lum.size(); ++i) {
        if (!inside(matte, i)) continue;
        EXPECT_EQ(filtered[i], (*est.response)[i]);
        // The tolerance is relative, since luminance passes through a power and back in float:
        // 4e-7 at 0.02 but 8e-4 at 40.
        EXPECT_NEAR((*est.depth)[i], lum[i], 2e-5f * lum[i]) << i;
    }
}

TEST(DepthBilateral, SmallSpatialWidthLeavesResponseExactly) {
    // sigma = (200 * 0.0003)^2 = 0.0036: the off-centre weights underflow.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    const int w = 200, h = 9;
    ByteImage matte(w, h);
    DepthEstimator est;
    // A direct neighbour weighs exp(-0.5 * (1 / 0.0036)^2), about exp(-38580), which is 0 in
    // float. Each pixel is then averaged with itself alone.
    est.spatialVariance = 0.0003f;
    est.response = std::make_unique<GrayImage>(w, h);
    for (std::size_t i = 0; i < matte.size(); ++i)
        if (uni(rng) < 0.7f) {
            // The smallest non-zero byte must already count as inside.
            matte[i] = ColorB{{0, 0, 1}};
            (*est.response)[i] = uni(rng);
        }
    GrayImage filtered(w, h);
    est.bilateralFilter(matte, filtered);
    // This covers outside pixels too: their response was never set, so the filter must give zero
    // there.
    EXPECT_TRUE(sameBits(filtered, *est.response));
}

TEST(DepthBilateral, EdgePixelIsPulledTowardZeroByOutsideNeighbours) {
    // A 3 x 3 window (sigma 0.5); the centre column is inside, with R = c.
    const float c = 0.6f, sigmaR = 0.5f;
    const ByteImage matte = matteFrom({".#.", ".#.", ".#."});
    DepthEstimator est;
    // Worked back from the wanted sigma: (3 * 0.2357)^2 = 0.5. A neighbour one pixel away then
    // weighs exp(-0.5 * 2^2) = 0.135.
    est.spatialVariance = 0.70710678f / 3.0f;
    est.intensityVariance = sigmaR;
    est.response = std::make_unique<GrayImage>(3, 3);
    for (int y = 0; y < 3; ++y) est.response->at(1, y) = c;
    GrayImage filtered(3, 3);
    est.bilateralFilter(matte, filtered);

    const float p = 3.0f * est.spatialVariance;
    const double sigma = double(p * p);
    auto g = [&](int d) { return std::exp(-0.5 * (d / sigma) * (d / sigma)); };
    // The range weight looks at the difference to an outside response of 0 in whole steps of
    // 1/255, rounded down: 0.6 is step 153. Its weight is exp(-0.5 * 1.2^2) = 0.487.
    const double x = std::trunc(255.0 * c) / 255.0;
    const double outsideRange = std::exp(-0.5 * (x / sigmaR) * (x / sigmaR));
    // Centre row: the pixel and no vertical neighbour beyond the border.
    for (int y = 0; y < 3; ++y) {
        // Rows beyond the border add no weight at all. If they counted as outside pixels, the top
        // and bottom results would be lower than the centre one.
        const double rowsIn = y == 1 ? 1 + 2 * g(1) : 1 + g(1);
        const double inW = rowsIn * g(0), outW = rowsIn * 2 * g(1) * outsideRange;
        // Outside taps add weight but no value, which causes the pull toward zero. rowsIn cancels
        // out, so all three rows come to 0.6 / (1 + 2 * 0.135 * 0.487), about 0.530.
        const double expected = c * inW / (inW + outW);
        EXPECT_NEAR(filtered.at(1, y), expected, 1e-6) << y;
        EXPECT_LT(filtered.at(1, y), c);
    }
}

// The result must match the oracle bit for bit at each vector level and thread count, so a faster
// path may not reorder sums or round differently in a way that shows.
TEST(DepthBilateral, MatchesTapByTapFilterForAnyThreadCount) {
    ThreadLimitGuard guard;
    struct Case {
        int w, h;
        float spatial, sigmaR;
        // Response = 0.3 + slope x / w + noise; slope 0 gives uniform noise
        // in [0, 1]. Gentle ramps keep the differences inside a window small,
        // so the narrow weight lookups run beside the full ones.
        float slope = 0.0f, noise = 1.0f;
    } cases[] = {
        {37, 23, 0.05f, 0.3f},   // half-width 9
        {61, 45, 0.02f, 0.1f},   // half-width 4
        {9, 7, 0.5f, 0.2f},      // half-width 53, far beyond the picture
        {203, 41, 0.012f, 0.15f},  // half-width 15: full-window vectors, border vectors and a tail
        {203, 41, 0.012f, 0.15f, 0.05f, 0.02f},
        {203, 41, 0.012f, 0.15f, 0.3f, 0.1f},
        {230, 37, 0.012f, 0.15f, 0.45f, 0.2f},
    };
    for (const Case& cs : cases) {
        // The seed depends on the size alone. The three 203 x 41 cases therefore draw the same
        // numbers and share one matte, and differ only in their response values.
        std::mt19937 rng(unsigned(cs.w * 131 + cs.h));
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        ByteImage matte(cs.w, cs.h);
        DepthEstimator est;
        est.spatialVariance = cs.spatial;
        est.intensityVariance = cs.sigmaR;
        est.response = std::make_unique<GrayImage>(cs.w, cs.h);
        // A blob touching all four borders, with holes.
        for (int y = 0; y < cs.h; ++y)
            for (int x = 0; x < cs.w; ++x) {
                const float dx = float(x) / float(cs.w - 1) - 0.5f, dy = float(y) / float(cs.h - 1) - 0.5f;
                // Side midpoints lie at squared distance 0.25, inside the 0.3 limit, while corners
                // lie at 0.5 and fall out. The first column and last row are added so that the
                // object also runs into three corners.
                const bool blob = dx * dx + dy * dy < 0.3f || x == 0 || y == cs.h - 1;
                if (blob && uni(rng) < 0.9f) {
                    matte.at(x, y) = ColorB{{0, 0, 200}};
                    // Both branches draw exactly one number, which keeps the mattes of equal seeds
                    // alike. The steepest ramp stays below 0.3 + 0.45 + 0.2 = 0.95, so responses
                    // remain within 0 and 1.
                    est.response->at(x, y) = cs.slope == 0.0f ? uni(rng)
                                                              : 0.3f + cs.slope * float(x) / float(cs.w) +
                                                                    cs.noise * uni(rng);
                }
            }
        // The random holes may take a corner; at least one of these two must survive for the case
        // to test a corner window.
        ASSERT_NE(matte.at(0, 0)[2] + matte.at(cs.w - 1, cs.h - 1)[2], 0);
        // Computed once per case, before the loops change the level or thread count, so all runs
        // are held to the same image.
        const GrayImage expected = oracle::bilateralFilter(*est.response, matte, cs.spatial, cs.sigmaR);
        for (SimdLevel isa : isaLevels()) {
            setSimdLevel(isa);
            for (int threads : {1, 2, 0}) {
                setThreadLimit(threads);
                GrayImage filtered(cs.w, cs.h);
                for (std::size_t i = 0; i < filtered.size(); ++i) filtered[i] = -1.0f;  // every pixel must be written
                est.bilateralFilter(matte, filtered);
                EXPECT_TRUE(sameBits(filtered, expected))
                    << cs.w << "x" << cs.h << " threads " << threads << " " << simdLevelName(isa);
            }
        }
    }
}

TEST(DepthRun, ExtremeParametersStayFinite) {
    struct Case {
        const char* what;
        float spatial, intensity, exponent, brightness;
    } cases[] = {
        {"exponent 0", 0.0041f, 0.1f, 0.0f, 1.0f},
        {"zero range deviation", 0.0041f, 0.0f, 0.73f, 1.0f},
        {"window wider than the picture", 0.9f, 0.1f, 0.73f, 1.0f},
        {"saturated response", 0.0041f, 0.1f, 5.0f, 1e30f},
        {"negative exponent", 0.0041f, 0.1f, -1.0f, 1.0f},
    };
    const ByteImage matte = matteFrom({".......", ".#####.", ".#####.", "..###..", "......."});
    for (const Case& cs : cases) {
        GrayImage lum(7, 5);
        // The values 0, 1 and 2 times brightness hit the limits of float: 0 to the power -1 is
        // infinite, and 1e30 to the power 5 is 1e150, far beyond the float range. The third case
        // has sigma (7 * 0.9)^2 = 39.7 in a picture 7 wide.
        for (std::size_t i = 0; i < lum.size(); ++i) lum[i] = cs.brightness * float(i % 3);  // zeros included
        DepthEstimator est;
        est.setParameters(cs.spatial, cs.intensity, cs.exponent, 3);
        GrayImage filtered;
        ColorImage grad, normal;
        bool done = false;
        ASSERT_TRUE(est.run(lum, matte, {filtered, grad, normal}, done)) << cs.what;
        for (std::size_t i = 0; i < lum.size(); ++i) {
            EXPECT_TRUE(std::isfinite(filtered[i]) && filtered[i] >= 0.0f && filtered[i] <= 1.0f) << cs.what << " " << i;
            EXPECT_TRUE(std::isfinite((*est.depth)[i])) << cs.what << " " << i;
            const ColorF n = normal[i];
            EXPECT_TRUE(std::isfinite(grad[i][1]) && std::isfinite(grad[i][2])) << cs.what << " " << i;
            // Normals must have unit length at every pixel, outside the matte as well.
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f) << cs.what << " " << i;
        }
    }
}

// Hand-edited spatial widths whose window dwarfs the picture would take
// minutes to normalise: refused before anything changes.
TEST(DepthRun, WindowsFarWiderThanThePictureAreRefused) {
    // The first case has sigma (12 * 6.6)^2, about 6270, for a picture 12 wide. The others go on
    // to values too large for a 32-bit integer, to a square that overflows float, and to infinity
    // itself.
    const struct {
        int w, h;
        float spatial;
    } cases[] = {{12, 10, 6.6f}, {7, 5, 1e6f}, {7, 5, 1e30f}, {7, 5, INFINITY}};
    for (const auto& cs : cases) {
        GrayImage lum = filled(cs.w, cs.h, 1.0f);
        ByteImage matte(cs.w, cs.h);
        for (std::size_t i = 0; i < matte.size(); ++i) matte[i][2] = 255;
        DepthEstimator est;
        est.setParameters(cs.spatial, 0.1f, 0.73f, 3);
        // An odd starting size, and done set to true below, make any write by a refused run
        // visible.
        GrayImage filtered(3, 3);
        ColorImage grad, normal;
        bool done = true;
        EXPECT_FALSE(est.run(lum, matte, {filtered, grad, normal}, done)) << cs.spatial;
        EXPECT_TRUE(done);
        EXPECT_EQ(filtered.width, 3);
        // The refusal must come before run creates its own working images.
        EXPECT_EQ(est.response, nullptr);
    }
}

TEST(DepthRun, ExponentZeroGivesFlatObject) {
    const ByteImage matte = matteFrom({"....", ".##.", ".##.", "...."});
    GrayImage lum(4, 4);
    for (std::size_t i = 0; i < lum.size(); ++i) lum[i] = 0.5f + float(i);
    DepthEstimator est;
    est.setParameters(0.0041f, 0.1f, 0.0f, 3);
    GrayImage filtered;
    ColorImage grad, normal;
    bool done = false;
    ASSERT_TRUE(est.run(lum, matte, {filtered, grad, normal}, done));
    for (std::size_t i = 0; i < lum.size(); ++i) {
        if (inside(matte, i)) {
            // L^0 is 1 for each pixel and for the mean, so the response is exactly 1 / (1 + 1)
            // whatever the luminance.
            EXPECT_EQ((*est.response)[i], 0.5f);
        }
        // Undoing the response needs the power 1 / exponent, which does not exist for 0; depth is
        // 0 both inside and outside.
        EXPECT_EQ((*est.depth)[i], 0.0f);
        EXPECT_EQ(grad[i][1], 0.0f);
        EXPECT_EQ(grad[i][2], 0.0f);
        // With no gradient the normal lies entirely in the first channel.
        EXPECT_EQ(normal[i][0], 1.0f);
        EXPECT_EQ(normal[i][1], 0.0f);
        EXPECT_EQ(normal[i][2], 0.0f);
    }
}

TEST(DepthRun, EmptyMatteStillFinishesBlackAndSizeMismatchIsRefused) {
    DepthEstimator est;
    GrayImage filtered;
    ColorImage grad, normal;
    bool done = false;
    // The new matte is all zero, so the mean is taken over no pixels; that must not turn into a
    // refusal or a NaN.
    ASSERT_TRUE(est.run(filled(5, 4, 2.0f), ByteImage(5, 4), {filtered, grad, normal}, done));
    EXPECT_TRUE(done);
    for (std::size_t i = 0; i < filtered.size(); ++i) {
        EXPECT_EQ(filtered[i], 0.0f);
        EXPECT_EQ((*est.depth)[i], 0.0f);
        EXPECT_EQ(normal[i][0], 1.0f);
    }

    const float* before = filtered.pixels();
    // 5 x 4 and 4 x 5 both hold 20 pixels, so comparing pixel counts would not notice the
    // mismatch. The unchanged pointer shows that the buffer was not even reallocated.
    EXPECT_FALSE(est.run(filled(5, 4, 2.0f), ByteImage(4, 5), {filtered, grad, normal}, done));
    EXPECT_TRUE(done);
    EXPECT_EQ(filtered.pixels(), before);
    EXPECT_EQ(filtered.width, 5);
}

namespace {

// A document with a small picture, its luminance and a matte.
std::unique_ptr<EditDocument> smallScene(int w, int h) {
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage = ColorImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = 0.2f + 0.1f * float(x) + 0.05f * float(y * y);
            doc->sourceImage.at(x, y) = ColorF{{v, v * 0.5f, v * 2.0f}};
        }
    // Taken from the finished picture, so it has to follow the loop above.
    doc->sourceLuminance = luminance(doc->sourceImage);
    doc->matte = ByteImage(w, h);
    // A border one pixel wide stays outside; a scene needs at least 3 x 3 pixels to have any
    // object.
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) doc->matte.at(x, y) = ColorB{{0, 0, 255}};
    doc->depthEstimator.setParameters(0.05f, 0.1f, 0.73f, 3);
    return doc;
}

}  // namespace

TEST(RunDepth, WritesResultsAndDisplay) {
    auto doc = smallScene(9, 7);
    ASSERT_TRUE(doc->runDepth());
    EXPECT_TRUE(doc->DO_DEPTH);
    ASSERT_TRUE(doc->depthDisplay.sameSize(doc->matte));
    ASSERT_TRUE(doc->gradientImage.sameSize(doc->matte));
    ASSERT_TRUE(doc->normalImage.sameSize(doc->matte));
    for (std::size_t i = 0; i < doc->matte.size(); ++i) {
        const int grey = inside(doc->matte, i) ? int(255.0f * doc->filteredResponse[i]) : 0;
        EXPECT_EQ(doc->depthDisplay[i][0], grey);
        EXPECT_EQ(doc->depthDisplay[i][2], grey);
    }
    // The centre pixel is inside. Without this check a filtered response of all zeros would pass
    // the loop above.
    EXPECT_GT(doc->depthDisplay.at(4, 3)[1], 0);
}

TEST(RunDepth, RefusesMissingOrMismatchedInputsAndChangesNothing) {
    // spoil breaks the inputs of an otherwise valid scene in one way, so the refusal can only come
    // from that.
    struct Case {
        const char* what;
        void (*spoil)(EditDocument&);
    } cases[] = {
        {"no matte", [](EditDocument& d) { d.matte.clear(); }},
        {"matte of another size", [](EditDocument& d) { d.matte = ByteImage(7, 9); }},
        {"matte of another size, same pixel count", [](EditDocument& d) { d.matte.resize(7, 9); }},
        {"no picture", [](EditDocument& d) { d.sourceImage.clear(); d.sourceLuminance.clear(); }},
        {"luminance of another size", [](EditDocument& d) { d.sourceLuminance = GrayImage(8, 7); }},
        {"gloss luminance chosen, of another size",
         [](EditDocument& d) { d.USE_GROSS = d.DO_GROSS = true; d.glossLuminance = GrayImage(3, 3); }},
        {"gloss luminance chosen, empty", [](EditDocument& d) { d.USE_GROSS = d.DO_GROSS = true; }},
    };
    for (const Case& cs : cases) {
        // Both starting values are tried, so a refused run that sets the flag and one that clears
        // it are both caught.
        for (bool flag : {false, true}) {
            auto doc = smallScene(9, 7);
            doc->DO_DEPTH = flag;
            // Small results with sizes unlike 9 x 7 stand for an earlier run; a refusal must keep
            // them rather than clear them.
            doc->filteredResponse = filled(2, 2, 0.25f);
            doc->depthDisplay = ByteImage(3, 1);
            doc->gradientImage = ColorImage(1, 2);
            cs.spoil(*doc);
            EXPECT_FALSE(doc->runDepth()) << cs.what;
            EXPECT_EQ(doc->DO_DEPTH, flag) << cs.what;
            EXPECT_TRUE(doc->filteredResponse.sameSize(2, 2) && doc->filteredResponse[3] == 0.25f) << cs.what;
            EXPECT_TRUE(doc->depthDisplay.sameSize(3, 1)) << cs.what;
            EXPECT_TRUE(doc->gradientImage.sameSize(1, 2)) << cs.what;
            EXPECT_TRUE(doc->normalImage.empty()) << cs.what;
            EXPECT_FALSE(doc->depthEstimator.response) << cs.what;
        }
    }
}

TEST(RunDepth, UsesGlossLuminanceOnlyWhenBothFlagsAreSet) {
    const auto reference = smallScene(9, 7);
    GrayImage gloss(9, 7);
    for (std::size_t i = 0; i < gloss.size(); ++i) gloss[i] = 5.0f / (1.0f + float(i % 5));
    // Runs a separate estimator with the parameters smallScene sets. The two must stay equal, or
    // the bitwise comparison below fails.
    auto filterOf = [&](const GrayImage& lum) {
        DepthEstimator est;
        est.setParameters(0.05f, 0.1f, 0.73f, 3);
        GrayImage filtered;
        ColorImage grad, normal;
        bool done = false;
        est.run(lum, reference->matte, {filtered, grad, normal}, done);
        return filtered;
    };
    const GrayImage fromSource = filterOf(reference->sourceLuminance);
    const GrayImage fromGloss = filterOf(gloss);
    // If both luminances filtered to the same image, the four flag combinations below would prove
    // nothing.
    ASSERT_FALSE(sameBits(fromSource, fromGloss));
    for (int useGross = 0; useGross < 2; ++useGross)
        for (int doGross = 0; doGross < 2; ++doGross) {
            auto doc = smallScene(9, 7);
            doc->glossLuminance = gloss;
            doc->USE_GROSS = useGross;
            doc->DO_GROSS = doGross;
            ASSERT_TRUE(doc->runDepth());
            EXPECT_TRUE(sameBits(doc->filteredResponse, useGross && doGross ? fromGloss : fromSource))
                << "USE_GROSS " << useGross << " DO_GROSS " << doGross;
        }
}
