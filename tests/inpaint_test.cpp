/*
 * Checks the separable blur and the inpainting built on it. The blur is compared bit by bit with a
 * plain reference version, across instruction sets, thread counts and in-place use. Inpainting
 * replaces the matte's object with a blend of mirrored columns, blurs that fill and renders it for
 * display, and the tests follow each of these stages. Instruction set and thread limit are shared
 * settings, so tests that change them must put them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/convolve.h"
#include "core/edit_document.h"
#include "core/simd_dispatch.h"
#include "support/kernel_oracles.h"
#include "core/parallel.h"

namespace {

// Every pixel different and every element different, so a wrong source
// column, row or channel shows up.
ColorImage makePicture(int w, int h) {
    ColorImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float t = float(x * 131 + y * 71 % 97);
            img.at(x, y) = ColorF{{0.01f * t + 0.3f, 1.0f + std::sin(0.37f * float(x) + 0.11f * float(y)),
                                   float(x) + 1000.0f * float(y)}};
        }
    return img;
}

ByteImage emptyMatte(int w, int h) { return ByteImage(w, h); }

// Marks columns first to last, both included, by setting only the red byte, the one that decides
// whether a pixel belongs to the object.
void markColumns(ByteImage& matte, int row, int first, int last) {
    for (int j = first; j <= last; ++j) matte.at(j, row)[2] = 255;
}

// Compares raw bytes, so 0.0 and -0.0 differ and identical NaNs match. Empty pictures are settled
// by size alone, because they have no array to hand to memcmp.
bool bitwiseEqual(const ColorImage& a, const ColorImage& b) {
    return a.sameSize(b) && (a.size() == 0 || std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorF)) == 0);
}
bool bitwiseEqual(const ByteImage& a, const ByteImage& b) {
    return a.sameSize(b) && (a.size() == 0 || std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0);
}

void expectPixelEq(const ColorF& got, const ColorF& want, const char* what) {
    for (int e = 0; e < 3; ++e) EXPECT_EQ(got[e], want[e]) << what << " element " << e;
}

// Takes both pictures by value, so a caller that passes a named picture keeps its own copy to
// compare with afterwards.
std::unique_ptr<EditDocument> documentWith(ColorImage picture, ByteImage matte) {
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage = std::move(picture);
    doc->matte = std::move(matte);
    return doc;
}


// Restores the limit from its destructor, so it is also reset when a failing ASSERT leaves the
// test early.
class ThreadLimitGuard {
public:
    ~ThreadLimitGuard() { setThreadLimit(0); }
};

}  // namespace

TEST(ConvolveSeparable, MatchesLiteralFormulaBitwise) {
    // The lopsided taps would expose a reversed kernel, which symmetric ones hide, and they sum to
    // 3.6, so missing normalisation shows too. The kernel for sigma 10 reaches past both edges of
    // a 9 x 7 picture.
    const struct {
        const char* name;
        int w, h;
        std::vector<float> kernel;
    } cases[] = {
        {"sigma 3", 41, 29, gaussianKernel1D(3.0f)},
        {"sigma 0.5", 13, 9, gaussianKernel1D(0.5f)},
        {"lopsided taps", 17, 11, {0.1f, 0.5f, 2.0f, 0.3f, 0.7f}},
        {"kernel longer than the picture", 9, 7, gaussianKernel1D(10.0f)},
        {"single column", 1, 23, gaussianKernel1D(2.0f)},
        {"single tap", 8, 5, {1.0f}},
    };
    for (const auto& tc : cases) {
        const ColorImage img = makePicture(tc.w, tc.h);
        const ColorImage got = convolveSeparable(img, tc.kernel);
        EXPECT_TRUE(bitwiseEqual(got, oracle::convolveSeparable(img, tc.kernel))) << tc.name;
    }
}

TEST(ConvolveSeparable, EveryVectorWidthAndThreadCountGivesTheLiteralBits) {
    ThreadLimitGuard guard;
    const struct {
        const char* name;
        int w, h;
        std::vector<float> kernel;
    } cases[] = {
        // 3 x 211 floats a row: no width divides it, so every vector loop has a tail.
        {"sigma 3", 211, 67, gaussianKernel1D(3.0f)},
        {"kernel longer than the picture", 9, 150, gaussianKernel1D(10.0f)},
        {"lopsided even taps", 45, 40, {0.1f, 0.5f, 2.0f, 0.3f, 0.7f, 0.2f}},
        // Rows too long for a band's ring of rows: the whole-picture intermediate.
        {"very long rows", 20000, 5, gaussianKernel1D(3.0f)},
    };
    for (const auto& tc : cases) {
        const ColorImage img = makePicture(tc.w, tc.h);
        const ColorImage want = oracle::convolveSeparable(img, tc.kernel);
        // Starts at level 0 and stops at the detected one, since higher levels may use
        // instructions the processor lacks.
        for (int level = 0; level <= int(detectedSimdLevel()); ++level) {
            setSimdLevel(SimdLevel(level));
            for (int threads : {1, 2, 0}) {
                setThreadLimit(threads);
                const std::string where =
                    std::string(tc.name) + " " + simdLevelName(SimdLevel(level)) + " threads " + std::to_string(threads);
                EXPECT_TRUE(bitwiseEqual(convolveSeparable(img, tc.kernel), want)) << where;
                // Source and destination are the same picture here, so the blur must not read a
                // pixel it has already overwritten.
                ColorImage same = img;  // the picture blurred in place
                convolveSeparableInto(same, tc.kernel, same);
                EXPECT_TRUE(bitwiseEqual(same, want)) << where << " in place";
            }
        }
    }
    // The guard covers only the thread limit, so the instruction set is put back by hand.
    setSimdLevel(detectedSimdLevel());
}

TEST(ConvolveSeparable, UniformPictureStaysUniformUpToTheBorders) {
    const struct { int w, h; float sigma; } cases[] = {{40, 30, 3.0f}, {7, 5, 3.0f}, {64, 3, 8.0f}};
    const ColorF value{{0.25f, 7.5f, 1234.0f}};
    for (const auto& tc : cases) {
        ColorImage img(tc.w, tc.h);
        for (std::size_t i = 0; i < img.size(); ++i) img[i] = value;
        const ColorImage out = convolveSeparable(img, gaussianKernel1D(tc.sigma));
        ASSERT_TRUE(out.sameSize(img));
        // Near a border part of the kernel falls outside the picture. Without compensation for the
        // missing taps the values there would drop, so the borders have to meet the same relative
        // tolerance as the middle.
        for (std::size_t i = 0; i < out.size(); ++i)
            for (int e = 0; e < 3; ++e)
                ASSERT_NEAR(out[i][e], value[e], 4e-6 * value[e]) << tc.w << "x" << tc.h << " pixel " << i;
    }
}

TEST(ConvolveSeparable, EmptyPictureAndEmptyKernel) {
    EXPECT_TRUE(convolveSeparable(ColorImage(), gaussianKernel1D(3.0f)).empty());
    const ColorImage img = makePicture(6, 4);
    // A kernel without taps leaves the picture unchanged.
    EXPECT_TRUE(bitwiseEqual(convolveSeparable(img, {}), img));
}

TEST(Inpaint, MirrorsAboutTheObjectsWholeColumnRange) {
    // Rows 2..5 cover columns 10..20; row 6 only 14..16, which must still
    // use the range of the whole object.
    const ColorImage src = makePicture(31, 8);
    ByteImage matte = emptyMatte(31, 8);
    for (int i = 2; i <= 5; ++i) markColumns(matte, i, 10, 20);
    markColumns(matte, 6, 14, 16);
    auto doc = documentWith(src, matte);
    ASSERT_TRUE(doc->inpaint());
    const ColorImage& fill = doc->mirrorFill;
    ASSERT_TRUE(fill.sameSize(src));

    for (int i = 2; i <= 5; ++i) {
        // Column j mirrors to 2 * 10 - j about the left edge and to 2 * 20 - j about the right
        // one. The first weight is (j - 10) / 10 and the second is the remainder, so column 10
        // comes wholly from column 30 and column 20 wholly from column 0.
        expectPixelEq(fill.at(10, i), src.at(30, i), "left edge takes the mirror about the right edge");
        expectPixelEq(fill.at(20, i), src.at(0, i), "right edge takes the mirror about the left edge");
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(fill.at(15, i)[e], 0.5f * src.at(5, i)[e] + 0.5f * src.at(25, i)[e]) << "middle, row " << i;
    }
    for (int e = 0; e < 3; ++e) {
        // Column 14 has weight 0.4 for column 6 and 0.6 for column 26. Had row 6 used its own
        // range of 14 to 16, the sources would have been different columns.
        EXPECT_FLOAT_EQ(fill.at(14, 6)[e], 0.4f * src.at(6, 6)[e] + 0.6f * src.at(26, 6)[e]);
        EXPECT_EQ(fill.at(15, 6)[e], 0.5f * src.at(5, 6)[e] + 0.5f * src.at(25, 6)[e]);
    }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 31; ++j)
            if (matte.at(j, i)[2] == 0) expectPixelEq(fill.at(j, i), src.at(j, i), "outside the object");
    EXPECT_TRUE(doc->DO_INPAINT);
}

TEST(Inpaint, MirrorColumnsPastTheEdgesAreClamped) {
    // Object columns 2..8 of 12: mirrors about 2 reach -4, mirrors about 8 reach 14.
    const ColorImage src = makePicture(12, 4);
    ByteImage matte = emptyMatte(12, 4);
    markColumns(matte, 1, 2, 8);
    auto doc = documentWith(src, matte);
    ASSERT_TRUE(doc->inpaint());
    const ColorImage& fill = doc->mirrorFill;
    expectPixelEq(fill.at(8, 1), src.at(0, 1), "column -4 clamps to 0");
    expectPixelEq(fill.at(2, 1), src.at(11, 1), "column 14 clamps to 11");
    // Column 3 mirrors to 1 and to 13, which clamps to 11. It is one sixth of the way from 2 to 8,
    // so the weights are 1/6 and 5/6.
    for (int e = 0; e < 3; ++e)
        EXPECT_FLOAT_EQ(fill.at(3, 1)[e], (1.0f / 6.0f) * src.at(1, 1)[e] + (5.0f / 6.0f) * src.at(11, 1)[e]);
}

TEST(Inpaint, OneColumnObjectKeepsItsOwnPixels) {
    const ColorImage src = makePicture(10, 5);
    ByteImage matte = emptyMatte(10, 5);
    // First and last column coincide, so the object's width, by which the blend weight is divided,
    // is zero. The result must still be finite.
    markColumns(matte, 1, 5, 5);
    markColumns(matte, 3, 5, 5);
    auto doc = documentWith(src, matte);
    ASSERT_TRUE(doc->inpaint());
    // Both mirrors are the column itself, each with weight 1/2.
    EXPECT_TRUE(bitwiseEqual(doc->mirrorFill, src));
}

TEST(Inpaint, EmptyMatteBlursTheSource) {
    const ColorImage src = makePicture(20, 14);
    auto doc = documentWith(src, emptyMatte(20, 14));
    ASSERT_TRUE(doc->inpaint());
    EXPECT_TRUE(bitwiseEqual(doc->mirrorFill, src));
    // The test leaves G_VALUE alone, so this also fixes the default blur width at 3.
    EXPECT_TRUE(bitwiseEqual(doc->inpaintedImage, oracle::convolveSeparable(src, gaussianKernel1D(3.0f))));
    ByteImage display;
    doc->renderDisplay(doc->inpaintedImage, display);
    EXPECT_TRUE(bitwiseEqual(doc->inpaintedDisplay, display));
}

TEST(Inpaint, TinySigmaLeavesTheFillUnblurred) {
    ByteImage matte = emptyMatte(24, 6);
    markColumns(matte, 2, 8, 14);
    auto doc = documentWith(makePicture(24, 6), matte);
    doc->G_VALUE = 1e-10f;
    ASSERT_TRUE(doc->inpaint());
    // Makes sure the mirror step really changed something; otherwise the equality below would say
    // nothing about the fill.
    EXPECT_FALSE(bitwiseEqual(doc->mirrorFill, doc->sourceImage));
    EXPECT_TRUE(bitwiseEqual(doc->inpaintedImage, doc->mirrorFill));
}

TEST(Inpaint, RefusesMissingOrMismatchedInputsAndChangesNothing) {
    const struct {
        const char* name;
        ColorImage picture;
        ByteImage matte;
        float sigma;
    } cases[] = {
        {"no matte", makePicture(8, 10), ByteImage(), 3.0f},
        {"no picture", ColorImage(), emptyMatte(8, 10), 3.0f},
        {"matte transposed", makePicture(8, 10), emptyMatte(10, 8), 3.0f},
        {"matte smaller", makePicture(8, 10), emptyMatte(8, 9), 3.0f},
        {"blur width not a number", makePicture(8, 10), emptyMatte(8, 10), std::nanf("")},
        {"blur width absurd", makePicture(8, 10), emptyMatte(8, 10), 1e30f},
    };
    for (const auto& tc : cases) {
        // Runs with the flag both clear and set, because a refusal must keep whatever state an
        // earlier run left behind.
        for (bool doneBefore : {false, true}) {
            auto doc = documentWith(tc.picture, tc.matte);
            doc->G_VALUE = tc.sigma;
            doc->DO_INPAINT = doneBefore;
            // The old results have sizes no case would produce, so any write or resize would show
            // up in the checks below.
            doc->mirrorFill = makePicture(3, 2);
            doc->inpaintedImage = makePicture(2, 3);
            doc->inpaintedDisplay = ByteImage(4, 4);
            doc->inpaintedDisplay[5][1] = 9;
            doc->displayLuminance = GrayImage(2, 2);
            // A width of 1e30 makes the kernel builder throw std::length_error, but inpaint has to
            // report false without letting that escape.
            EXPECT_FALSE(doc->inpaint()) << tc.name;
            EXPECT_EQ(doc->DO_INPAINT, doneBefore) << tc.name;
            EXPECT_TRUE(bitwiseEqual(doc->mirrorFill, makePicture(3, 2))) << tc.name;
            EXPECT_TRUE(bitwiseEqual(doc->inpaintedImage, makePicture(2, 3))) << tc.name;
            EXPECT_EQ(doc->inpaintedDisplay.width, 4) << tc.name;
            EXPECT_EQ(doc->inpaintedDisplay[5][1], 9) << tc.name;
            EXPECT_EQ(doc->displayLuminance.width, 2) << tc.name;
        }
    }
}

TEST(Inpaint, SameResultForAnyThreadCountAndOnRerun) {
    ThreadLimitGuard restore;
    const int w = 301, h = 203;
    const ColorImage src = makePicture(w, h);
    ByteImage matte = emptyMatte(w, h);
    // The edges are ragged: rows start between columns 90 and 102 and end between 214 and 220, so
    // the overall column range must be gathered across rows that different threads may handle.
    for (int i = 40; i < 170; ++i) markColumns(matte, i, 90 + i % 13, 220 - i % 7);
    std::vector<std::unique_ptr<EditDocument>> runs;
    for (int threads : {1, 2, 0}) {
        setThreadLimit(threads);
        runs.push_back(documentWith(src, matte));
        runs.back()->G_VALUE = 4.3f;
        ASSERT_TRUE(runs.back()->inpaint());
    }
    setThreadLimit(0);
    // Run 0 now holds a second result over its first, so the comparisons below cover repeated runs
    // as well as thread counts.
    ASSERT_TRUE(runs[0]->inpaint());  // second run on the same document
    for (std::size_t r = 1; r < runs.size(); ++r) {
        EXPECT_TRUE(bitwiseEqual(runs[r]->mirrorFill, runs[0]->mirrorFill)) << "run " << r;
        EXPECT_TRUE(bitwiseEqual(runs[r]->inpaintedImage, runs[0]->inpaintedImage)) << "run " << r;
        EXPECT_TRUE(bitwiseEqual(runs[r]->inpaintedDisplay, runs[0]->inpaintedDisplay)) << "run " << r;
    }
    EXPECT_TRUE(bitwiseEqual(runs[0]->inpaintedImage, oracle::convolveSeparable(runs[0]->mirrorFill, gaussianKernel1D(4.3f))));
}

TEST(ConvolveSeparable, BlursInPlace) {
    ColorImage img = makePicture(23, 17);
    // The reference is computed first, because the next call overwrites the picture it is made
    // from.
    const ColorImage want = oracle::convolveSeparable(img, gaussianKernel1D(2.0f));
    convolveSeparableInto(img, gaussianKernel1D(2.0f), img);
    EXPECT_TRUE(bitwiseEqual(img, want));
}
