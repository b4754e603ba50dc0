// The grid form of the depth filter against the tap-by-tap one, on
// generated scenes whose windows are over 300 taps wide, with mattes that
// touch the picture's borders; the choice between the two; stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "shape/depth_estimator.h"
#include "shape/depth_filter_choice.h"
#include "shape/depth_filter_kernels.h"
#include "shape/fast_bilateral.h"
#include "support/kernel_oracles.h"

namespace {

// Checks a fast depth filter, built on a grid, against a slower tap-by-tap filter that serves as
// the reference. Generated scenes pass through a DepthEstimator, which computes the response image
// both filters read; their outputs are then compared over the matte, as floats and as display
// bytes. The reference is itself checked at sampled pixels against an oracle. Further tests cover
// tiny and empty input, refused arguments, thread counts, progress and stopping, and the rule that
// picks one filter or the other. The response must be computed before either filter runs, and both
// must get the same sigma and range for a comparison to mean anything.
enum class Look { Ellipse, Texture, Noise };

// A luminance picture and its matte. Ellipse: a shaded ball cut by the left
// and bottom borders. Texture: a blob with a grid of holes, joined to the
// left and bottom borders, with a ripple and grain. Noise: grain alone on a
// matte that leaves every third pixel out, over the left three quarters.
struct Scene {
    GrayImage luminance;
    ByteImage matte;
};

// Builds the picture in one row-by-row pass with a generator seeded from the size alone, so a
// given look and size gives the same scene on every run with the same library. Pixels outside the
// shape get a luminance too, but their matte is not written, so the scene relies on a new
// ByteImage starting at zero.
Scene makeScene(Look look, int w, int h) {
    Scene s{GrayImage(w, h), ByteImage(w, h)};
    std::mt19937 rng(unsigned(w * 7 + h));
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixel centres mapped to -1..1 on both axes, whatever the picture's shape: with w =
            // 200, x = 0 gives u = -0.995 and x = 199 gives 0.995.
            const float u = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f, v = (float(y) + 0.5f) / float(h) * 2.0f - 1.0f;
            bool inside = false;
            float lum = 5.0f;
            switch (look) {
                case Look::Ellipse: {
                    // The ellipse is centred at u = -0.35, v = 0.3 with half axes of about 0.84
                    // and 0.89, so it would reach u = -1.19 and v = 1.19. Both lie past the edge,
                    // which is what makes the matte touch the left and bottom borders.
                    const float cx = u + 0.35f, cy = v - 0.3f, r2 = cx * cx / 0.7f + cy * cy / 0.8f;
                    inside = r2 < 1.0f;
                    // Clamped because r2 exceeds 1 outside the ellipse, where the root would give
                    // NaN.
                    const float nz = std::sqrt(std::max(0.0f, 1.0f - r2));
                    lum = 0.05f + 2.0f * std::max(0.0f, 0.4f * cx + 0.3f * cy + 0.87f * nz) + 0.02f * uni(rng);
                    break;
                }
                case Look::Texture:
                    // Integer division cuts the picture into 37 x 29 blocks, and blocks whose
                    // column and row numbers add up to a multiple of 7 are holes. The holes cut
                    // through the border strips as well as the blob.
                    inside = (u * u + v * v < 0.5f || x < w / 10 || y > h - h / 8) && (x / 37 + y / 29) % 7 != 0;
                    lum = 0.2f + 1.5f * (0.5f + 0.5f * std::sin(0.02f * float(x)) * std::cos(0.015f * float(y))) *
                                     (0.7f + 0.6f * uni(rng));
                    break;
                case Look::Noise:
                    // u < 0.5 keeps the left three quarters, since u runs from -1 to 1.
                    inside = (x + y) % 3 != 0 && u < 0.5f;
                    lum = 0.01f + 4.0f * uni(rng) * uni(rng);
                    break;
            }
            s.luminance.at(x, y) = lum;
            if (inside) s.matte.at(x, y) = ColorB{{0, 0, 255}};
        }
    return s;
}

// Counts by the third channel being nonzero, the same test compare() uses; the result is the matte
// size that chooseDepthFilter takes.
std::int64_t matteCount(const ByteImage& m) {
    std::int64_t n = 0;
    for (std::size_t i = 0; i < m.size(); ++i) n += m[i][2] != 0;
    return n;
}

// The estimator with the scene's response computed.
std::unique_ptr<DepthEstimator> estimatorFor(const Scene& s, float spatial, float sigmaR) {
    auto est = std::make_unique<DepthEstimator>();
    est->setParameters(spatial, sigmaR, 0.73f, 3);
    est->response = std::make_unique<GrayImage>(s.matte.width, s.matte.height);
    est->computeResponse(s.luminance, s.matte);
    return est;
}

// Truncates instead of rounding, and clamps to 0..255: 0.5 gives 127.5 and so 127. NaN fails both
// comparisons and gives 0, which keeps it away from the undefined conversion to int.
int displayByte(float f) {
    const float v = 255.0f * f;
    return v >= 255.0f ? 255 : v > 0.0f ? int(v) : 0;
}

struct Agreement {
    double worst = 0.0, mean = 0.0, bytesEqual = 0.0;
    int worstByte = 0;
    bool outsideZero = true;
};

// Differences are gathered over matte pixels only; outside them the fast result must be exactly
// zero, and one nonzero pixel clears outsideZero for good. An empty matte counts as full
// agreement: mean 0, bytesEqual 1.
Agreement compare(const GrayImage& fast, const GrayImage& exact, const ByteImage& matte) {
    Agreement a;
    std::int64_t n = 0, equal = 0;
    double sum = 0.0;
    for (std::size_t i = 0; i < matte.size(); ++i) {
        if (matte[i][2] == 0) {
            a.outsideZero = a.outsideZero && fast[i] == 0.0f;
            continue;
        }
        const double d = std::fabs(double(fast[i]) - double(exact[i]));
        // std::max would drop a NaN, since comparisons with it are false. Counting it as 1.0 puts
        // it far over the tests' limit of 1/510.
        a.worst = std::max(a.worst, std::isnan(d) ? 1.0 : d);
        sum += d;
        const int bd = std::abs(displayByte(fast[i]) - displayByte(exact[i]));
        equal += bd == 0;
        a.worstByte = std::max(a.worstByte, bd);
        ++n;
    }
    a.mean = n ? sum / double(n) : 0.0;
    a.bytesEqual = n ? double(equal) / double(n) : 1.0;
    return a;
}

// (w x spatialVariance)^2 = 58 with spatialVariance = kSigma58 / w.
const float kSigma58 = std::sqrt(58.0f);

// Resets the limit in a destructor because a failed ASSERT returns from the test early, and the
// limit would otherwise carry over into later tests.
struct ThreadLimitGuard {
    ~ThreadLimitGuard() { setThreadLimit(0); }
};

}  // namespace

// Half a display level at every matte pixel, at least 99 % of the "Depth"
// picture's object bytes equal and none off by more than one.
TEST(FastDepthFilter, AgreesWithTheTapByTapFilterWithinHalfADisplayLevel) {
    struct Case {
        const char* what;
        Look look;
        int w, h;
        float spatial, sigmaR;
    } cases[] = {
        // sigma 58, a 303-tap window.
        {"shaded ball, page's range", Look::Ellipse, 600, 450, kSigma58 / 600.0f, 0.10001f},
        {"ripple with holes, page's range", Look::Texture, 600, 450, kSigma58 / 600.0f, 0.10001f},
        {"grain on a sparse matte, page's range", Look::Noise, 600, 450, kSigma58 / 600.0f, 0.10001f},
        {"shaded ball, narrowest range (slider 0)", Look::Ellipse, 600, 450, kSigma58 / 600.0f, 0.00001f},
        {"ripple with holes, widest range (slider 100)", Look::Texture, 600, 450, kSigma58 / 600.0f, 1.00001f},
        // sigma 196: the window spans the whole picture.
        {"window wider than the picture", Look::Texture, 200, 300, 14.0f / 200.0f, 0.10001f},
        {"tall picture", Look::Ellipse, 180, 600, kSigma58 / 180.0f, 0.20001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scene scene = makeScene(c.look, c.w, c.h);
        auto est = estimatorFor(scene, c.spatial, c.sigmaR);
        const float sigma = depthSpatialSigma(c.w, c.spatial);
        // Keeps the cases honest about their size: sigma 58 gives 2 x 151 + 1 = 303 taps. A change
        // to the half width that shrank the windows would stop the test here.
        ASSERT_GT(2.0 * depthHalfWidth(sigma) + 1.0, 300.0);

        GrayImage exact(c.w, c.h), fast(c.w, c.h);
        ASSERT_TRUE(est->bilateralFilter(scene.matte, exact));
        // A pixel left at -1 outside the matte would clear outsideZero.
        for (std::size_t i = 0; i < fast.size(); ++i) fast[i] = -1.0f;  // every pixel must be written
        ASSERT_TRUE(fastBilateralFilter(*est->response, scene.matte, sigma, depthRangeTable(c.sigmaR), fast));

        // The reference is the literal filter: checked at pixels along the
        // borders and spread over the object.
        std::mt19937 rng(11);
        int checked = 0;
        // Only accepted pixels advance the count, so the 12 are three in the first column, three
        // in the last row and six anywhere. The limit on tries ends the loop if a matte offers too
        // few pixels, and the count check after it then fails.
        for (int tries = 0; checked < 12 && tries < 100000; ++tries) {
            const int x = checked < 3 ? 0 : int(rng() % unsigned(c.w));
            const int y = checked >= 3 && checked < 6 ? c.h - 1 : int(rng() % unsigned(c.h));
            if (scene.matte.at(x, y)[2] == 0) continue;
            EXPECT_EQ(exact.at(x, y), oracle::bilateralFilterAt(*est->response, c.spatial, c.sigmaR, x, y)) << x << "," << y;
            ++checked;
        }
        EXPECT_EQ(checked, 12);

        const Agreement a = compare(fast, exact, scene.matte);
        // Half of one display step of 1/255. Bytes may still differ by one within this limit
        // because displayByte truncates: 127.9 and 128.1 on the 255 scale are 0.2 of a level apart
        // yet give 127 and 128.
        EXPECT_LE(a.worst, 1.0 / 510.0);
        EXPECT_GE(a.bytesEqual, 0.99);
        EXPECT_LE(a.worstByte, 1);
        EXPECT_TRUE(a.outsideZero);
        RecordProperty(std::string(c.what) + ": worst, mean |dF|, bytes equal",
                       std::to_string(a.worst) + " " + std::to_string(a.mean) + " " + std::to_string(a.bytesEqual));
    }
}

// Pictures down to one pixel, with every bin of the grid at the border.
TEST(FastDepthFilter, TinyPicturesAgreeToo) {
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {5, 3}, {17, 12}};
    for (const auto& sz : sizes) {
        SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h));
        std::mt19937 rng(unsigned(sz.w * 31 + sz.h));
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        // sigma 60: the window dwarfs the picture.
        DepthEstimator est;
        // Dividing by the width cancels the width inside the sigma, (w x sqrt(60) / w)^2 = 60, so
        // every size gets the same window.
        est.setParameters(std::sqrt(60.0f) / float(sz.w), 0.3f, 0.73f, 3);
        est.response = std::make_unique<GrayImage>(sz.w, sz.h);
        ByteImage matte(sz.w, sz.h);
        // Pixel 0 is in the matte whatever the draw, so even the 1 x 1 picture has something to
        // compare.
        for (std::size_t i = 0; i < matte.size(); ++i)
            if (i == 0 || uni(rng) < 0.7f) {
                // The value 1, where makeScene writes 255, also checks that any nonzero byte
                // counts as inside.
                matte[i][2] = 1;
                (*est.response)[i] = i % 5 == 1 ? 1.0f : uni(rng);  // saturated responses too
            }
        GrayImage exact(sz.w, sz.h), fast(sz.w, sz.h);
        ASSERT_TRUE(est.bilateralFilter(matte, exact));
        ASSERT_TRUE(fastBilateralFilter(*est.response, matte, depthSpatialSigma(sz.w, est.spatialVariance),
                                        depthRangeTable(0.3f), fast));
        const Agreement a = compare(fast, exact, matte);
        EXPECT_LE(a.worst, 1.0 / 510.0);
        EXPECT_LE(a.worstByte, 1);
        EXPECT_TRUE(a.outsideZero);
    }
}

TEST(FastDepthFilter, EmptyMatteGivesZerosAndAMismatchIsRefused) {
    DepthEstimator est;
    est.response = std::make_unique<GrayImage>(40, 30);
    for (std::size_t i = 0; i < est.response->size(); ++i) (*est.response)[i] = 0.5f;
    GrayImage out(40, 30);
    // Filled with a nonzero value so that the zeros checked below must have been written by the
    // filter.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = 3.0f;
    EXPECT_TRUE(fastBilateralFilter(*est.response, ByteImage(40, 30), 100.0f, depthRangeTable(0.1f), out));
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;

    // Matte and output agree with each other but not with the 40 x 30 response. Both sizes hold
    // 1200 pixels, so a check on the pixel count alone would let this through.
    GrayImage other(30, 40);
    EXPECT_FALSE(fastBilateralFilter(*est.response, ByteImage(30, 40), 100.0f, depthRangeTable(0.1f), other));
    // Same arguments as the accepted call above except for the five-entry range table, so the
    // refusal can only come from the table, and it must come even though the matte is empty.
    EXPECT_FALSE(fastBilateralFilter(*est.response, ByteImage(40, 30), 100.0f, std::vector<float>(5, 1.0f), out));
}

TEST(FastDepthFilter, SameBitsWhateverTheThreadCount) {
    ThreadLimitGuard guard;
    const Scene scene = makeScene(Look::Texture, 300, 220);
    auto est = estimatorFor(scene, 0.03f, 0.1f);
    const float sigma = depthSpatialSigma(300, 0.03f);
    std::vector<GrayImage> results;
    // One thread comes first, so results[0] is the single-threaded reference for the other two.
    // The bytes are compared, which is stricter than ==: it would tell 0.0 from -0.0.
    for (int threads : {1, 2, 0}) {
        setThreadLimit(threads);
        GrayImage out(300, 220);
        ASSERT_TRUE(fastBilateralFilter(*est->response, scene.matte, sigma, depthRangeTable(0.1f), out));
        results.push_back(std::move(out));
    }
    for (std::size_t k = 1; k < results.size(); ++k)
        EXPECT_EQ(std::memcmp(results[k].pixels(), results[0].pixels(), results[0].size() * sizeof(float)), 0) << k;
}

// Both filters count their steps up to the total, and a stop asked before
// they start ends them at once with false.
TEST(DepthFilterProgress, CountsEveryStepAndStopsWhenAsked) {
    const Scene scene = makeScene(Look::Ellipse, 160, 120);
    auto est = estimatorFor(scene, 0.05f, 0.1f);
    const float sigma = depthSpatialSigma(160, 0.05f);
    for (bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid" : "tap by tap");
        // Gives both filters one signature, so the same progress and stop checks run on each.
        auto filter = [&](GrayImage& out, WorkProgress* p) {
            return grid ? fastBilateralFilter(*est->response, scene.matte, sigma, depthRangeTable(0.1f), out, p)
                        : est->bilateralFilter(scene.matte, out, p);
        };
        WorkProgress progress;
        GrayImage whole(160, 120);
        ASSERT_TRUE(filter(whole, &progress));
        EXPECT_GT(progress.total(), 0);
        EXPECT_EQ(progress.done(), progress.total());
        EXPECT_EQ(progress.fraction(), 1.0);

        WorkProgress stopped;
        stopped.requestStop();
        GrayImage part(160, 120);
        // The marker shows that a filter stopped before it starts leaves the output untouched, not
        // merely that it returns false.
        for (std::size_t i = 0; i < part.size(); ++i) part[i] = -1.0f;
        EXPECT_FALSE(filter(part, &stopped));
        EXPECT_EQ(stopped.done(), 0);
        for (std::size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], -1.0f) << i;
    }

    // A stopped run ends without DO_DEPTH.
    WorkProgress stopped;
    stopped.requestStop();
    DepthEstimator run;
    run.setParameters(0.05f, 0.1f, 0.73f, 3);
    GrayImage filtered;
    ColorImage grad, normal;
    // Starts as true so that the check below proves the stopped run cleared it.
    bool done = true;
    EXPECT_FALSE(run.run(scene.luminance, scene.matte, {filtered, grad, normal}, done, &stopped));
    EXPECT_FALSE(done);
}

TEST(DepthFilterChoice, TapByTapWhenQuickOrAskedForGridForWideWindows) {
    // Comes to 0.0041. The sigma grows with the square of the width: 1024 gives about 4.2^2 =
    // 17.6, while 4000 gives 16.4^2 = 269, which is why the same setting moves from one filter to
    // the other.
    const float pageSpatial = float((40 + 1) * 0.0001);
    const struct {
        const char* what;
        int w, h;
        std::int64_t matte;
        float sigma;
        bool asked;
        DepthFilterKind expected;
    } cases[] = {
        {"page defaults on 1024 wide (a 93-tap window)", 1024, 768, 262144, depthSpatialSigma(1024, pageSpatial), false,
         DepthFilterKind::Exact},
        {"page defaults on 4000 x 3000", 4000, 3000, 4000000, depthSpatialSigma(4000, pageSpatial), false,
         DepthFilterKind::Fast},
        {"page defaults on 4000 x 3000, exact asked for", 4000, 3000, 4000000, depthSpatialSigma(4000, pageSpatial),
         true, DepthFilterKind::Exact},
        {"page defaults on 2048 wide", 2048, 1536, 1048576, depthSpatialSigma(2048, pageSpatial), false,
         DepthFilterKind::Fast},
        {"a narrow window on a huge picture", 16000, 16000, 85000000, 4.0f, false, DepthFilterKind::Exact},
        {"a 1 x 1 window", 8000, 6000, 16000000, 0.0f, false, DepthFilterKind::Exact},
        {"no matte", 4000, 3000, 0, 269.0f, false, DepthFilterKind::Exact},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseDepthFilter(c.sigma, depthRangeTable(0.10001f), c.w, c.h, c.matte, c.asked), c.expected)
            << c.what;
    // The horizontal reach is cut to 2 x 5 - 1 = 9 by the width of 5; the vertical one stays 2 x
    // 26 + 1 = 53 in a height of 100. Times 2 matte pixels, that is 954 taps.
    EXPECT_EQ(exactFilterTaps(10.0f, 5, 100, 2), 9.0 * 53.0 * 2.0);  // h = 26, cut to the picture's reach
}

// The depth run takes the grid filter for a wide window and the tap-by-tap
// one when DEPTH_EXACT asks for it.
TEST(DepthFilterChoice, TheRunFollowsTheChoice) {
    const Scene scene = makeScene(Look::Ellipse, 600, 450);
    auto est = estimatorFor(scene, kSigma58 / 600.0f, 0.10001f);
    const float sigma = depthSpatialSigma(600, est->spatialVariance);
    // Without this the round that does not ask for the exact filter could pass while the choice
    // itself had changed.
    ASSERT_EQ(chooseDepthFilter(sigma, depthRangeTable(0.10001f), 600, 450, matteCount(scene.matte), false),
              DepthFilterKind::Fast);
    GrayImage exact(600, 450), fast(600, 450), chosen(600, 450);
    ASSERT_TRUE(est->bilateralFilter(scene.matte, exact));
    ASSERT_TRUE(fastBilateralFilter(*est->response, scene.matte, sigma, depthRangeTable(0.10001f), fast));
    // The two outputs must differ somewhere, or the comparisons below could not tell which filter
    // had run.
    ASSERT_NE(std::memcmp(exact.pixels(), fast.pixels(), exact.size() * sizeof(float)), 0);
    for (bool asked : {false, true}) {
        est->exactFilter = asked;
        // The output image is reused, so in the second round it still holds the grid result until
        // the tap-by-tap filter overwrites it; a run that wrote nothing would fail the comparison.
        ASSERT_TRUE(est->smoothResponse(scene.matte, chosen));
        EXPECT_EQ(std::memcmp(chosen.pixels(), (asked ? exact : fast).pixels(), exact.size() * sizeof(float)), 0)
            << asked;
    }
}
