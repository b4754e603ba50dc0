/*
 * Tests the gloss stage of EditDocument, which bends the luminances of the object marked in the
 * matte along a gross or a specular curve and rescales the colours to match. Most tests build a
 * tiny scene with makeScene, set glossParameters, run editGloss and compare its results with the
 * curve worked out in double precision by oracle. Others cover refused inputs, pixels outside the
 * object and thread counts. The last test calls remapGloss directly and demands the same bits as a
 * plain reference pass. Thread limit and instruction set outlive a test, so the tests that change
 * them reset them afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/edit_document.h"
#include "core/parallel.h"
#include "core/simd_dispatch.h"
#include "material/gloss_remap.h"
#include "support/kernel_oracles.h"

namespace {

constexpr int kW = 6, kH = 4;

bool insideAt(int x, int /*y*/) { return x >= 1 && x <= 4; }  // touches top and bottom rows

// A small object with luminances spread over two decades, one black pixel, and
// histogram fields set by hand so the test does not depend on the histogram.
std::unique_ptr<EditDocument> makeScene(float brightness = 1.0f) {
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage = ColorImage(kW, kH);
    doc->matte = ByteImage(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Brightness grows with the row-major index, by a factor of 1.6 every two pixels. The
            // brightest object pixel is therefore (4,3), index 22, with r = 0.05 * 1.6^11, about
            // 8.8; several tests rely on this order.
            const float r = brightness * 0.05f * std::pow(1.6f, float(y * kW + x) * 0.5f);
            doc->sourceImage.at(x, y) = ColorF{{0.2f * r, 0.5f * r, r}};
            if (insideAt(x, y)) doc->matte.at(x, y) = ColorB{{0, 0, 255}};
        }
    doc->sourceImage.at(2, 1) = ColorF{};  // L = 0 inside
    doc->sourceLuminance = luminance(doc->sourceImage);
    // The top level comes from object pixels only. Column 5 lies outside the matte and holds the
    // brightest pixel of the picture, (5,3), which must not count.
    float top = 0.0f;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (insideAt(x, y)) top = std::max(top, doc->sourceLuminance.at(x, y));
    doc->maxLuminance = top;
    // Taking peak and threshold from real pixels puts (1,1) and (3,2) exactly on the knees of the
    // two curves, which the knee test needs for its equality checks.
    doc->peakLuminance = doc->sourceLuminance.at(1, 1);  // exactly one object pixel's level
    doc->autoThreshold = doc->sourceLuminance.at(3, 2);
    doc->histogramReady = true;
    return doc;
}

// The reference curve. Gross turns levels above the peak P towards Lmin: with P = 2, M = 10, Lmin
// = 4 and beta = 0.5, l = 4 gives 2 + 2 * sqrt(0.25) = 3, and l = M gives Lmin. Specular reshapes
// levels above Lmin: with Lmin = 2, M = 10, alpha = 1 and beta = 0.5, l = 4 gives 2 + 8 * 0.5 = 6.
// Levels at or below the knee pass through unchanged.
double oracle(const EditDocument& d, double l) {
    const GlossParameters& g = d.glossParameters;
    const double lmin = g.USE_HIS ? d.autoThreshold : g.USR_DEF_LMIN;
    const double p = d.peakLuminance, m = d.maxLuminance;
    if (g.IS_GROSS) return l > p ? p + (lmin - p) * std::pow((l - p) / (m - p), double(g.GROSS_BETA)) : l;
    return l > lmin ? lmin + (m - lmin) * std::pow(g.GROSS_ALPHA * (l - lmin) / (m - lmin), double(g.GROSS_BETA))
                    : l;
}

// Runs the stage and checks the luminance and the picture against the curve
// computed here in double precision.
void expectMatchesOracle(EditDocument& doc) {
    // A fatal failure here leaves only this helper; the calling test goes on after it.
    ASSERT_TRUE(doc.editGloss());
    EXPECT_TRUE(doc.DO_GROSS);
    ColorImage expected = doc.sourceImage;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Outside the object the expected colour stays the source colour, so the display
            // comparison below also checks that the background is untouched.
            if (!insideAt(x, y)) continue;
            const double l = doc.sourceLuminance.at(x, y);
            const double lp = oracle(doc, l);
            EXPECT_NEAR(doc.glossLuminance.at(x, y), lp, 2e-6 * std::max(1.0, std::fabs(lp))) << x << "," << y;
            // The 1e-7 keeps the ratio finite at l = 0, where a black pixel stays black because 0
            // is multiplied by a finite number. It is large enough to matter for the dim object
            // case, so it has to agree with the stage.
            for (int c = 0; c < 3; ++c)
                expected.at(x, y)[c] = float(doc.sourceImage.at(x, y)[c] * lp / (l + 1e-7));
        }
    // A second document renders the expected colours, so the display conversion is the same on
    // both sides and only the remap is under test. One byte step of difference is allowed, since
    // float and double results may fall on either side of a rounding boundary.
    auto other = std::make_unique<EditDocument>();
    ByteImage want;
    other->renderDisplay(expected, want);
    ASSERT_TRUE(doc.glossDisplay.sameSize(want));
    for (std::size_t i = 0; i < want.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(doc.glossDisplay[i][c] - want[i][c]), 1) << i;
    EXPECT_TRUE(doc.displayLuminance.sameSize(doc.sourceImage));
}

// One setting of the curve. The brightness comes last and has a default, so a row of the table can
// leave it out.
struct CurveCase {
    const char* name;
    bool gross;
    float alpha, beta;
    bool useHis;
    float userLmin;
    float brightness = 1.0f;
};

TEST(EditGloss, CurvesFollowTheirFormulas) {
    // The rows vary which side of the object's range Lmin lies on. A gross Lmin of 20 exceeds the
    // top level, so highlights get brighter instead of dimmer; a specular Lmin of 1000 leaves no
    // pixel above the knee, so all levels must come back unchanged.
    const CurveCase cases[] = {
        {"gross dims highlights", true, 0.05f, 0.5f, true, 0.0f},
        {"gross below the peak", true, 0.05f, 2.0f, false, 0.01f},
        {"gross brightens", true, 0.05f, 0.3f, false, 20.0f},
        {"specular", false, 0.7f, 0.6f, true, 0.0f},
        {"specular user level", false, 1.3f, 1.7f, false, 0.2f},
        {"specular level above max", false, 0.7f, 0.6f, false, 1000.0f},
        {"dim object", false, 0.9f, 1.4f, false, 2e-5f, 1e-4f},
    };
    for (const CurveCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto doc = makeScene(k.brightness);
        doc->glossParameters.IS_GROSS = k.gross;
        doc->glossParameters.GROSS_ALPHA = k.alpha;
        doc->glossParameters.GROSS_BETA = k.beta;
        doc->glossParameters.USE_HIS = k.useHis;
        doc->glossParameters.USR_DEF_LMIN = k.userLmin;
        expectMatchesOracle(*doc);
    }
}

TEST(EditGloss, IdentitySettingsKeepLuminance) {
    struct Case {
        const char* name;
        bool gross;
    } cases[] = {{"specular alpha = beta = 1", false}, {"gross Lmin = M, beta = 1", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto doc = makeScene();
        doc->glossParameters.IS_GROSS = k.gross;
        doc->glossParameters.GROSS_ALPHA = 1.0f;
        doc->glossParameters.GROSS_BETA = 1.0f;
        doc->glossParameters.USE_HIS = false;
        // These levels make each curve cancel to l. Gross gives P + (M - P) * (l - P) / (M - P),
        // and specular with alpha = beta = 1 gives Lmin + (l - Lmin).
        doc->glossParameters.USR_DEF_LMIN = k.gross ? doc->maxLuminance : doc->autoThreshold;
        ASSERT_TRUE(doc->editGloss());
        int remapped = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (!insideAt(x, y)) continue;
                const float l = doc->sourceLuminance.at(x, y);
                EXPECT_NEAR(doc->glossLuminance.at(x, y), l, 1e-6f * std::max(1.0f, l)) << x << "," << y;
                // Five object pixels lie above this level: (4,2) and the four of the last row.
                // They are above the lower gross knee as well, so the count serves both cases.
                if (l > doc->autoThreshold) ++remapped;
            }
        EXPECT_GT(remapped, 2);  // the curve really ran on some pixels
    }
}

// With beta = 0 a remapped pixel at the knee would jump to the far end of the curve.
TEST(EditGloss, LevelsAtTheKneeAreNotRemapped) {
    auto doc = makeScene();
    // With a zero exponent the power is 1 for every base, even pow(0, 0). Each gross level above
    // the peak thus lands on Lmin = 0.0001, and a comparison with >= instead of > would send (1,1)
    // there too.
    doc->glossParameters.GROSS_BETA = 0.0f;
    doc->glossParameters.USE_HIS = false;
    doc->glossParameters.USR_DEF_LMIN = 0.0001f;
    ASSERT_TRUE(doc->editGloss());
    EXPECT_EQ(doc->glossLuminance.at(1, 1), doc->peakLuminance);  // gross: L == P stays
    EXPECT_NE(doc->glossLuminance.at(4, 3), doc->sourceLuminance.at(4, 3));

    doc->glossParameters.IS_GROSS = false;
    doc->glossParameters.USE_HIS = true;
    ASSERT_TRUE(doc->editGloss());
    EXPECT_EQ(doc->glossLuminance.at(3, 2), doc->autoThreshold);  // specular: L == Lmin stays
    // The first pixel above the knee goes straight to Lmin + (M - Lmin) * 1 = M, whatever alpha
    // is.
    EXPECT_FLOAT_EQ(doc->glossLuminance.at(4, 2), doc->maxLuminance);
}

TEST(EditGloss, UnsetUserLevelRemapsEveryObjectPixelAndBlackStaysBlack) {
    auto doc = makeScene();
    doc->glossParameters.IS_GROSS = false;
    doc->glossParameters.USE_HIS = false;  // USR_DEF_LMIN still -1
    doc->glossParameters.GROSS_ALPHA = 0.5f;
    doc->glossParameters.GROSS_BETA = 0.5f;
    // If the stage used this level, no pixel would be above it and the whole object would keep its
    // luminance.
    doc->autoThreshold = 1000.0f;  // must not be used
    expectMatchesOracle(*doc);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (insideAt(x, y)) {
                // Here the curve is -1 + sqrt(0.5 * (M + 1) * (l + 1)), which returns its input at
                // l = (M - 1) / 2. A changed scene must not put an object pixel on that level, or
                // this check fails although the remap ran.
                EXPECT_NE(doc->glossLuminance.at(x, y), doc->sourceLuminance.at(x, y)) << x << "," << y;
            }
        }
    // At l = 0 the curve gives -1 + sqrt(0.5 * (M + 1)), which is positive only if the top level M
    // exceeds 1.
    EXPECT_GT(doc->glossLuminance.at(2, 1), 0.0f);  // L = 0 was remapped...
    const ByteImage& shown = doc->glossDisplay;     // ...yet its colour stays 0
    for (int c = 0; c < 3; ++c) EXPECT_EQ(shown.at(2, 1)[c], 0);
}

TEST(EditGloss, PixelsOutsideTheObjectKeepTheirLuminanceSlot) {
    auto doc = makeScene();
    doc->glossLuminance = GrayImage(kW, kH);
    // No luminance is negative in this scene, so -7 shows which slots were written.
    for (std::size_t i = 0; i < doc->glossLuminance.size(); ++i) doc->glossLuminance[i] = -7.0f;
    ASSERT_TRUE(doc->editGloss());
    for (int y = 0; y < kH; ++y) {
        EXPECT_EQ(doc->glossLuminance.at(0, y), -7.0f);
        EXPECT_EQ(doc->glossLuminance.at(5, y), -7.0f);
        // Column 2 includes (2,0), which is below the peak. Object pixels that the curve leaves
        // alone must still have their luminance written.
        EXPECT_NE(doc->glossLuminance.at(2, y), -7.0f);
    }
}

TEST(EditGloss, MissingHistogramIsComputedFirst) {
    auto doc = makeScene();
    // The hand-set levels no longer count as valid, so the stage has to prepare the histogram
    // itself before it can remap.
    doc->histogramReady = false;
    ASSERT_TRUE(doc->editGloss());
    EXPECT_TRUE(doc->histogramReady);
    EXPECT_TRUE(doc->DO_GROSS);
}

TEST(EditGloss, RefusedInputsChangeNothing) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to a plain function pointer, so each row carries its
        // own way of damaging a valid scene. The transposed matte still has 24 pixels, so
        // comparing pixel counts alone would accept it.
        void (*spoil)(EditDocument&);
    } cases[] = {
        {"no matte", [](EditDocument& d) { d.matte.clear(); }},
        {"no picture", [](EditDocument& d) { d.sourceImage.clear(); }},
        {"matte of another size", [](EditDocument& d) { d.matte = ByteImage(kW, kH + 1); }},
        {"matte transposed", [](EditDocument& d) { d.matte.resize(kH, kW); }},
        {"luminance of another size", [](EditDocument& d) { d.sourceLuminance = GrayImage(kW - 1, kH); }},
        {"no luminance", [](EditDocument& d) { d.sourceLuminance.clear(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto doc = makeScene();
        // Each output gets a size of its own that differs from the picture's, and two of them a
        // marked element. A refusal that comes after an output was resized or cleared would show
        // up below.
        doc->glossLuminance = GrayImage(3, 3);
        doc->glossLuminance[4] = 5.0f;
        doc->glossDisplay = ByteImage(2, 2);
        doc->glossDisplay[1] = ColorB{{9, 8, 7}};
        doc->displayLuminance = GrayImage(1, 2);
        k.spoil(*doc);
        EXPECT_FALSE(doc->editGloss());
        EXPECT_FALSE(doc->DO_GROSS);
        EXPECT_TRUE(doc->glossLuminance.sameSize(3, 3));
        EXPECT_EQ(doc->glossLuminance[4], 5.0f);
        EXPECT_TRUE(doc->glossDisplay.sameSize(2, 2));
        EXPECT_EQ(doc->glossDisplay[1][0], 9);
        EXPECT_TRUE(doc->displayLuminance.sameSize(1, 2));
    }
}

TEST(EditGloss, ThreadCountDoesNotChangeTheResult) {
    const int W = 301, H = 157;  // several work chunks, odd sizes
    // Builds the same scene from scratch on every call, so the runs share nothing but the thread
    // limit; 0 lifts that limit.
    auto run = [&](int threads) {
        auto doc = std::make_unique<EditDocument>();
        doc->sourceImage = ColorImage(W, H);
        doc->matte = ByteImage(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float v = 0.01f + float((x * 37 + y * 91) % 503) * 0.02f;
                doc->sourceImage.at(x, y) = ColorF{{0.3f * v, 0.7f * v, v}};
                // A matte value of 1 is enough to mark the object. The disc is cut by the left,
                // top and bottom borders and ends before the right one, so rows hold object runs
                // of different lengths.
                if ((x - 40) * (x - 40) + (y - 60) * (y - 60) < 120 * 120) doc->matte.at(x, y) = ColorB{{0, 0, 1}};
            }
        doc->sourceLuminance = luminance(doc->sourceImage);
        doc->peakLuminance = 2.0f;
        // Just above the largest v, 0.01 + 502 * 0.02 = 10.05, so the base of the power stays
        // below 1.
        doc->maxLuminance = 10.1f;
        doc->autoThreshold = 4.0f;
        doc->histogramReady = true;
        doc->glossParameters.GROSS_BETA = 0.4f;
        setThreadLimit(threads);
        // The lambda returns a value, so the fatal ASSERT form cannot be used here.
        EXPECT_TRUE(doc->editGloss());
        setThreadLimit(0);
        return doc;
    };
    auto one = run(1);
    for (int threads : {2, 0}) {
        auto many = run(threads);
        ASSERT_EQ(0, std::memcmp(one->glossLuminance.pixels(), many->glossLuminance.pixels(),
                                 one->glossLuminance.size() * sizeof(float)))
            << threads;
        ASSERT_TRUE(one->glossDisplay.sameSize(many->glossDisplay));
        ASSERT_EQ(0, std::memcmp(one->glossDisplay.pixels(), many->glossDisplay.pixels(),
                                 one->glossDisplay.size() * sizeof(ColorB)))
            << threads;
    }
}

// Compares bits, so 0 and -0 count as different, but accepts two NaNs with different payloads.
bool sameFloat(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// The remap against its pixel-by-pixel transcription, bit for bit: both
// modes, exponents for each route of the vector power (its series, its log
// and exp, the library beyond them), bases above 1 and not a number, a low
// level far below the peak (most of the power cancels), on a picture of odd
// size whose object touches three borders, for every instruction set and
// 1, 2 and all threads.
TEST(EditGloss, RemapMatchesTheLiteralPassBitForBit) {
    const int W = 301, H = 157;
    ColorImage source(W, H);
    ByteImage matte(W, H);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> decades(-2.0f, 1.5f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float v = std::pow(10.0f, decades(rng));
            source.at(x, y) = ColorF{{0.3f * v, 0.6f * v, v}};
            const bool disc = (x - 30) * (x - 30) + (y - 70) * (y - 70) < 90 * 90;
            // Runs of every length, so that every vector tail of the gathered levels occurs.
            const bool runs = y % 7 == 3 && (x / 3) % 5 != 0;
            if (disc || runs || y == H - 1 || x == W - 1) matte.at(x, y) = ColorB{{0, 0, 200}};
        }
    source.at(5, 70) = ColorF{};                                 // L = 0 inside
    source.at(6, 70) = ColorF{{NAN, 1.0f, 1.0f}};                // not a number inside
    source.at(7, 70) = ColorF{{1e30f, 1e30f, 1e30f}};            // far above the top level
    // A run just below the brightest level, where a low Lmin leaves little of the power.
    for (int x = 0; x < 110; ++x) {
        // All 110 pixels lie inside the disc. The random values stay below 10^1.5, about 31.6, so
        // x = 0 with v = 40 gives the top level used below. With Lmin = 1e-7 the gross result is
        // nearly 2 - 2 * u^beta with u close to 1, so a small error in the power becomes a large
        // relative one.
        const float v = 40.0f * (1.0f - 1e-5f * float(x));
        source.at(x, 71) = ColorF{{0.3f * v, 0.6f * v, v}};
    }
    const GrayImage luminanceImage = luminance(source);
    const float peak = 2.0f, top = luminanceImage.at(0, 71), lmin = 8.0f;
    // In the flat case top equals peak, so the span M - P that the gross curve divides by is zero.
    struct Case {
        const char* name;
        bool gross;
        float peak, top, lmin, alpha, beta;
    } cases[] = {
        {"gross default", true, peak, top, lmin, 0.05f, 0.05f},
        {"gross series", true, peak, top, lmin, 0.05f, 1.5f},
        {"gross log and exp", true, peak, top, lmin, 0.05f, 3.0f},
        {"gross negative", true, peak, top, lmin, 0.05f, -0.5f},
        {"gross library", true, peak, top, lmin, 0.05f, 6.0f},
        {"gross cancelling", true, peak, top, 1e-7f, 0.05f, 0.3f},
        {"gross cancelling, log and exp", true, peak, top, 1e-7f, 0.05f, 2.5f},
        {"gross flat", true, peak, peak, lmin, 0.05f, 0.4f},
        {"specular", false, peak, top, lmin, 0.05f, 0.4f},
        {"specular above one", false, peak, top, lmin, 3.0f, 0.7f},
        {"specular unset level", false, peak, top, -1.0f, 0.5f, 1.2f},
    };
    const int best = int(detectedSimdLevel());
    for (const Case& c : cases) {
        GlossCurve curve;
        curve.gross = c.gross;
        curve.peak = c.peak;
        curve.top = c.top;
        curve.lmin = c.lmin;
        curve.alpha = c.alpha;
        curve.beta = c.beta;
        GrayImage wantLevels(W, H);
        ColorImage wantColours(W, H);
        // Both level images start at 7, so a pixel outside the object that only one of the two
        // passes writes to shows as a difference.
        std::fill(wantLevels.pixels(), wantLevels.pixels() + wantLevels.size(), 7.0f);
        oracle::remapGloss(curve, source, luminanceImage, matte, wantLevels, wantColours);
        // Runs through the instruction sets by their numeric value, from the lowest to the best
        // this machine offers.
        for (int level = 0; level <= best; ++level) {
            setSimdLevel(SimdLevel(level));
            for (const int threads : {1, 2, 0}) {
                SCOPED_TRACE(std::string(c.name) + " " + simdLevelName(SimdLevel(level)) + " threads " +
                             std::to_string(threads));
                setThreadLimit(threads);
                GrayImage levels(W, H);
                ColorImage colours(W, H);
                std::fill(levels.pixels(), levels.pixels() + levels.size(), 7.0f);
                remapGloss(curve, source, luminanceImage, matte, levels, colours);
                std::size_t wrong = 0, first = 0;
                for (std::size_t i = 0; i < source.size(); ++i) {
                    bool same = sameFloat(levels[i], wantLevels[i]);
                    for (int e = 0; e < 3; ++e) same = same && sameFloat(colours[i][e], wantColours[i][e]);
                    // The counter moves only on a mismatch, so first keeps the index of the
                    // earliest one. A broken run then reports one failure instead of up to 47257.
                    if (!same && wrong++ == 0) first = i;
                }
                EXPECT_EQ(wrong, 0u) << "first at " << first << ": " << levels[first] << " vs " << wantLevels[first];
            }
        }
    }
    setThreadLimit(0);
    setSimdLevel(SimdLevel::Avx512);
}

}  // namespace
