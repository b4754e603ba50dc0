/*
 * Tests re-texturing from the step that turns gradients into texture coordinates up to the
 * finished displays. Small scenes use backgrounds and textures that are planes in x and y, so the
 * expected samples can be worked out on paper; the scene for the vector code mixes in infinities
 * and undefined values. Both modes, the displaced background seen through the object and the tiled
 * external texture, are compared with their formulas, with single-threaded runs and with the
 * scalar code, the last two bit for bit. The SIMD level and the thread limit outlive a document,
 * so a test that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/edit_document.h"
#include "core/parallel.h"
#include "core/simd_dispatch.h"
#include "material/retexture.h"
#include "material/retexture_simd.h"

namespace {

constexpr int kW = 7, kH = 5;

// The object fills columns 1 to 5 over the full height, apart from a hole at (3, 2), so it touches
// the top and bottom edges but not the sides.
bool insideAt(int x, int y) { return x >= 1 && x <= 5 && !(x == 3 && y == 2); }

// Values linear in x and y: bilinear lookups of them are exact anywhere, so
// the expected sample is the plane itself at the (wrapped, clamped) position.
float plane(int c, double x, double y) { return float((1.0 + 0.1 * x + 0.01 * y) * (c + 1)); }
float texturePlane(int c, double x, double y) { return float(0.1 + 0.05 * x + 0.1 * y + 0.1 * c); }

// Tiling as the stage does it, worked out here in double precision.
double wrapped(double t, int size) {
    // fmod keeps the sign of t, so a negative remainder is moved up by one size: -3 with size 10
    // gives 7. The clamp then holds the last unit interval at the last texel, with no blending
    // back to the first: 9.5 gives 9.
    t = std::fmod(t, size);
    if (t < 0) t += size;
    return std::min(t, double(size - 1));
}

// The gradient is the same at every pixel. Element 2 is horizontal and element 1 vertical, so with
// SCALAR_S = 2 the defaults shift each lookup by 2.5 columns to the right and 1.5 rows up.
std::unique_ptr<EditDocument> makeScene(float gx = 1.25f, float gy = -0.75f) {
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage = ColorImage(kW, kH);
    doc->matte = ByteImage(kW, kH);
    doc->gradientImage = ColorImage(kW, kH);
    doc->inpaintedImage = ColorImage(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float v = 0.2f + 0.37f * float((x * 5 + y * 3) % 7);
            doc->sourceImage.at(x, y) = ColorF{{0.4f * v, 0.8f * v, 1.5f * v}};
            if (insideAt(x, y)) doc->matte.at(x, y) = ColorB{{0, 0, 200}};
            doc->gradientImage.at(x, y) = ColorF{{0.0f, gy, gx}};
            for (int c = 0; c < 3; ++c) doc->inpaintedImage.at(x, y)[c] = plane(c, x, y);
        }
    doc->sourceLuminance = luminance(doc->sourceImage);
    // These flags say that the depth and inpainting results are present. Without DO_DEPTH
    // retexture refuses; with DO_INPAINT the plane set above serves as the finished background.
    doc->DO_DEPTH = true;
    doc->DO_INPAINT = true;
    doc->SCALAR_S = 2.0f;
    return doc;
}

ColorImage makeTexture(int w, int h) {
    ColorImage t(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) t.at(x, y)[c] = texturePlane(c, x, y);
    return t;
}

// Compares bytes, so signed zeros and NaN patterns count too. The sizes must match first, or
// memcmp could read past the smaller image.
bool sameBits(const ColorImage& a, const ColorImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorF)) == 0;
}
bool sameBits(const ByteImage& a, const ByteImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0;
}

TEST(TexCoords, DisplaceScaleAndTileTheTarget) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Expected values follow u = wrap((column + s * gx) * k, tw), and v likewise from row, gy and
    // th. In the third case column 3 + 2 * 4 = 11 wraps to 1 in a width of 10; in the scale case
    // (3 + 1 * 1) * 2 gives 8. An undefined or infinite position becomes 0.
    struct Case {
        const char* name;
        float gx, gy, s, k;
        int row, column, tw, th;
        float u, v;
    } cases[] = {
        {"own position", 0, 0, 15, 1, 3, 4, 10, 8, 4, 3},
        {"displaced", 1.5f, 0.25f, 2, 1, 1, 2, 10, 8, 5, 1.5f},
        {"repeats past the far side", 4, 0, 2, 1, 9, 3, 10, 8, 1, 1},
        {"negative wraps to the far side", -3, -1, 1, 1, 0, 1, 10, 8, 8, 7},
        {"negative multiple lands on 0", -5, 0, 2, 1, 0, 0, 10, 8, 0, 0},
        {"tiny negative clamps to the last column", -1e-9f, 0, 1, 1, 0, 0, 10, 8, 9, 0},
        {"last unit interval is clamped", 0.5f, 0.75f, 1, 1, 7, 9, 10, 8, 9, 7},
        {"scale", 1, 0, 1, 2, 2, 3, 20, 20, 8, 4},
        {"scale 0 is texel (0, 0)", 7, -3, 15, 0, 4, 5, 6, 6, 0, 0},
        {"1 x 1 target", 0.3f, -0.6f, 1, 1, 2, 3, 1, 1, 0, 0},
        {"undefined gradient", nan, std::numeric_limits<float>::infinity(), 1, 1, 1, 1, 10, 8, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const TexCoordMap map{k.s, k.k, k.tw, k.th};
        const TexCoord tc = map(ColorF{{0.0f, k.gy, k.gx}}, k.row, k.column);
        EXPECT_FLOAT_EQ(tc.u, k.u);
        EXPECT_FLOAT_EQ(tc.v, k.v);
    }
}

TEST(TexCoords, ImageCoversOnlyTheObjectAndStartsFromZero) {
    auto doc = makeScene();
    TexCoordImage coords(kW, kH);
    // Every entry starts at 5, so a pixel outside the object has to be written to come out as (0,
    // 0).
    for (std::size_t i = 0; i < coords.size(); ++i) coords[i] = TexCoord{5.0f, 5.0f};
    computeTexCoords(doc->matte, doc->gradientImage, TexCoordMap{2.0f, 1.0f, 4, 3}, coords);
    ASSERT_TRUE(coords.sameSize(kW, kH));
    const TexCoordMap map{2.0f, 1.0f, 4, 3};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const TexCoord want = insideAt(x, y) ? map(doc->gradientImage.at(x, y), y, x) : TexCoord{};
            EXPECT_EQ(coords.at(x, y).u, want.u) << x << "," << y;
            EXPECT_EQ(coords.at(x, y).v, want.v) << x << "," << y;
        }
}

TEST(SampleBilinear, InterpolatesInsideAndClampsTheLastRowAndColumn) {
    const ColorImage t = makeTexture(3, 2);
    // Past the last row or column there is no neighbour to blend with, so the lookup stays on the
    // edge: 2.6 in a width of 3 reads column 2. The 1e12 case does the same from far beyond the
    // texture.
    struct Case {
        double x, y, ex, ey;  // lookup and the position of the plane it must give
    } cases[] = {
        {0, 0, 0, 0},       {1, 1, 1, 1},     {0.25, 0.5, 0.25, 0.5}, {1.75, 0.1, 1.75, 0.1},
        {2.0, 0.5, 2, 0.5}, {2.6, 0.3, 2, 0.3}, {1.5, 1.9, 1.5, 1},    {2.9, 1.4, 2, 1},
        {1e12, 1e12, 2, 1},
    };
    for (const Case& k : cases) {
        const ColorF s = sampleBilinear(t, k.x, k.y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(s[c], texturePlane(c, k.ex, k.ey), 1e-6) << k.x << "," << k.y;
    }
    // With a single texel both neighbours are missing, and the result must be that texel exactly.
    const ColorImage one = makeTexture(1, 1);
    const ColorF s = sampleBilinear(one, 0.7, 0.2);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s[c], one[0][c]);
}

struct GlassCase {
    const char* name;
    // tint is in element order, blue first, which is why tint[0] goes to COLOR_B below.
    float s, f, tint[3];
};

// Inside the object the result is F * source + (1 - F) * tint * background, with the background
// read at the displaced position; outside it is the source unchanged.
TEST(Transparency, ComposesTintedDisplacedBackground) {
    const GlassCase cases[] = {
        {"displaced and tinted", 2.0f, 0.25f, {0.5f, 0.25f, 2.0f}},
        {"keeps the source when F = 1", 2.0f, 1.0f, {0.5f, 0.25f, 2.0f}},
        {"vanishes into the background", 0.0f, 0.0f, {1.0f, 1.0f, 1.0f}},
        {"long displacement", 9.0f, 0.5f, {1.0f, 0.0f, 1.0f}},
    };
    for (const GlassCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto doc = makeScene();
        doc->SCALAR_S = k.s;
        doc->SCALAR_F = k.f;
        doc->COLOR_B = k.tint[0];
        doc->COLOR_G = k.tint[1];
        doc->COLOR_R = k.tint[2];
        ASSERT_TRUE(doc->retexture());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const ColorF& got = doc->retextureImage.at(x, y);
                const ColorF& src = doc->sourceImage.at(x, y);
                // 1.25 and 0.75 are the default gradients of makeScene. For s = 2, x = 5 gives
                // 7.5, which wraps to 0.5 in a width of 7; y = 0 gives -1.5, which wraps to 3.5 in
                // a height of 5.
                const double u = wrapped(x + k.s * 1.25, kW), v = wrapped(y - k.s * 0.75, kH);
                for (int c = 0; c < 3; ++c) {
                    // Exact equality is asked for where the formula's weights are only 0 and 1;
                    // elsewhere float and double rounding may differ slightly.
                    if (!insideAt(x, y) || k.f == 1.0f)
                        EXPECT_EQ(got[c], src[c]) << x << "," << y;
                    else if (k.s == 0.0f)
                        EXPECT_EQ(got[c], doc->inpaintedImage.at(x, y)[c]) << x << "," << y;
                    else
                        EXPECT_NEAR(got[c], k.f * src[c] + (1 - k.f) * k.tint[c] * plane(c, u, v), 1e-5)
                            << x << "," << y << " c" << c;
                }
            }
        auto other = std::make_unique<EditDocument>();
        ByteImage want;
        other->renderDisplay(doc->retextureImage, want);
        EXPECT_TRUE(sameBits(doc->retextureDisplay, want));
        // The display luminance left behind is the composite's.
        ASSERT_TRUE(doc->displayLuminance.sameSize(other->displayLuminance));
        EXPECT_EQ(0, std::memcmp(doc->displayLuminance.pixels(), other->displayLuminance.pixels(),
                                 kW * kH * sizeof(float)));
    }
}

// Dark Glass element by element: the formula's own bits on every instruction set.
TEST(Transparency, DarkGlassKeepsTheBrightestElementAndLowersTheRest) {
    // The blue tint makes element 0 the brightest of all.
    auto plain = makeScene();
    plain->COLOR_B = 4.0f;
    ASSERT_TRUE(plain->retexture());
    // Only the object counts towards the maximum; pixels outside it must not, however bright they
    // are.
    float top = 0.0f;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (insideAt(x, y))
                for (int c = 0; c < 3; ++c) top = std::max(top, plain->retextureImage.at(x, y)[c]);
    // Multiplying by the reciprocal can differ in the last bit from dividing by top, and the
    // comparison below is on bits, so the expected value has to be formed this way.
    const float inv = 1.0f / top;

    for (int level = 0; level <= int(detectedSimdLevel()); ++level) {
        setSimdLevel(SimdLevel(level));
        const char* name = simdLevelName(SimdLevel(level));
        auto dark = makeScene();
        dark->COLOR_B = 4.0f;
        dark->BLACK_GLASS = true;
        ASSERT_TRUE(dark->retexture());
        int lowered = 0, kept = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float before = plain->retextureImage.at(x, y)[c];
                    const float after = dark->retextureImage.at(x, y)[c];
                    if (!insideAt(x, y)) {
                        EXPECT_EQ(after, before) << name;
                        continue;
                    }
                    // An element at half of top becomes top * 0.5^1.2, about 0.435 of top, while
                    // top itself stays. The exponent is the float 1.2f widened to double, which is
                    // not quite 1.2. Elements of 0 or less pass through unchanged.
                    const float want =
                        before > 0.0f ? float(double(top) * std::pow(double(before * inv), double(1.2f))) : before;
                    ASSERT_EQ(std::memcmp(&after, &want, sizeof(float)), 0)
                        << name << " at " << x << ", " << y << " element " << c;
                    EXPECT_NEAR(after, top * std::pow(double(before) / top, 1.2), 2e-6 * top);
                    if (before == top) {
                        // top * inv may miss 1 by a rounding step, so the brightest element is
                        // only nearly kept.
                        EXPECT_NEAR(after, top, 1e-6 * top);
                        ++kept;
                    } else {
                        EXPECT_LT(after, before);
                        ++lowered;
                    }
                }
        EXPECT_GE(kept, 1) << name;
        EXPECT_GT(lowered, 20) << name;
    }
    // The level outlives this test, so the best one is set again for those that follow.
    setSimdLevel(detectedSimdLevel());
}

TEST(Transparency, DarkGlassOverABlackCompositeLeavesIt) {
    auto doc = makeScene();
    doc->BLACK_GLASS = true;
    // With a maximum of 0 the reciprocal would be infinite, and 0 times infinity is NaN, so this
    // composite has to come through without the power being applied.
    doc->COLOR_B = doc->COLOR_G = doc->COLOR_R = 0.0f;  // every composed element is 0
    ASSERT_TRUE(doc->retexture());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!insideAt(x, y)) continue;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(doc->retextureImage.at(x, y)[c], 0.0f);
        }
}

TEST(Transparency, PreserveHighlightsNeedsTheMask) {
    auto base = makeScene();
    base->BLACK_GLASS = true;
    ASSERT_TRUE(base->retexture());

    auto prepare = [](bool doHl) {
        auto doc = makeScene();
        doc->BLACK_GLASS = true;
        doc->PRE_HL = true;
        doc->DO_HL = doHl;
        // Only byte 2 of the mask marks a highlight. One marked pixel is on the object and one
        // outside it, where source and composite are equal anyway.
        doc->highlightMask = ByteImage(kW, kH);
        doc->highlightMask.at(2, 2) = ColorB{{0, 0, 255}};
        doc->highlightMask.at(4, 1) = ColorB{{255, 255, 0}};  // byte 2 clear: not a highlight
        doc->highlightMask.at(0, 3) = ColorB{{0, 0, 255}};
        return doc;
    };
    auto kept = prepare(true);
    ASSERT_TRUE(kept->retexture());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool restored = (x == 2 && y == 2) || (x == 0 && y == 3);
                EXPECT_EQ(kept->retextureImage.at(x, y)[c],
                          restored ? kept->sourceImage.at(x, y)[c] : base->retextureImage.at(x, y)[c])
                    << x << "," << y;
            }
    // Without preserved highlights this pixel differs from the source, so the loop above can tell
    // the two apart.
    EXPECT_NE(base->retextureImage.at(2, 2)[2], base->sourceImage.at(2, 2)[2]);

    // PRE_HL is still set, but without DO_HL the mask is ignored and the plain Dark Glass result
    // comes out.
    auto ignored = prepare(false);
    ASSERT_TRUE(ignored->retexture());
    EXPECT_TRUE(sameBits(ignored->retextureImage, base->retextureImage));
}

TEST(Transparency, MissingBackgroundIsInpaintedFirst) {
    auto doc = makeScene();
    doc->DO_INPAINT = false;
    // An absent background makes retexture run the inpainting itself; a background of the wrong
    // size is refused instead, as RefusedInputsChangeNothing shows.
    doc->inpaintedImage.clear();
    ASSERT_TRUE(doc->retexture());
    EXPECT_TRUE(doc->DO_INPAINT);
    EXPECT_TRUE(doc->inpaintedImage.sameSize(kW, kH));
    EXPECT_TRUE(doc->retextureDisplay.sameSize(kW, kH));
}

struct TextureCase {
    const char* name;
    int tw, th;
    float s, texSize, f, gain, tint[3];
};

TEST(ExternalTexture, ShadesTheTiledTextureWithTheDisplayLuminance) {
    const TextureCase cases[] = {
        {"tiled and displaced", 4, 3, 2.0f, 0.5f, 0.3f, 0.4f, {1.0f, 0.5f, 0.8f}},
        {"larger scale", 4, 3, 1.0f, 1.7f, 0.0f, 0.2f, {1.0f, 1.0f, 1.0f}},
        {"TEX_SIZE 0 is texel (0, 0)", 4, 3, 15.0f, 0.0f, 0.0f, 0.5f, {1.0f, 1.0f, 1.0f}},
        {"1 x 1 texture", 1, 1, 3.0f, 1.0f, 0.2f, 0.5f, {0.3f, 0.6f, 0.9f}},
        {"F = 1 shows the tone-mapped source", 4, 3, 2.0f, 1.0f, 1.0f, 1.0f, {1.0f, 1.0f, 1.0f}},
        {"bright gains clamp to 1", 4, 3, 2.0f, 1.0f, 0.0f, 1.0f, {3.0f, 5.0f, 9.0f}},
    };
    for (const TextureCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto doc = makeScene();
        // TX_MODE 1 gives the transparent object; 2 here and 0 in later tests both give the
        // external texture.
        doc->TX_MODE = 2;
        doc->textureImage = makeTexture(k.tw, k.th);
        doc->SCALAR_S = k.s;
        doc->TEX_SIZE = k.texSize;
        doc->SCALAR_F = k.f;
        doc->SCALAR_TEX = k.gain;
        doc->COLOR_B = k.tint[0];
        doc->COLOR_G = k.tint[1];
        doc->COLOR_R = k.tint[2];
        ASSERT_TRUE(doc->retexture());

        // A separate document tone-maps the source and is left with its luminance in
        // displayLuminance; both serve as the reference.
        auto ref = std::make_unique<EditDocument>();
        ColorImage mapped;
        ref->toneMap(doc->sourceImage, mapped, 0.36f, 3.0f);
        ASSERT_TRUE(doc->retextureImage.sameSize(kW, kH));
        ASSERT_TRUE(doc->displayLuminance.sameSize(kW, kH));
        int clamped = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float got = doc->retextureImage.at(x, y)[c];
                    EXPECT_GE(got, 0.0f);
                    EXPECT_LE(got, 1.0f);
                    if (!insideAt(x, y) || k.f == 1.0f) {
                        EXPECT_EQ(got, mapped.at(x, y)[c]) << x << "," << y;
                        continue;
                    }
                    // The displacement is in picture pixels and is scaled before wrapping at the
                    // texture size. In the first case x = 1 gives (1 + 2.5) * 0.5 = 1.75, and y =
                    // 0 gives -0.75, which wraps to 2.25 and clamps to row 2 of 3.
                    const double u = wrapped((x + k.s * 1.25) * k.texSize, k.tw);
                    const double v = wrapped((y - k.s * 0.75) * k.texSize, k.th);
                    // The texture is shaded by the display luminance and not by the source colour;
                    // F then blends in the tone-mapped source.
                    double want = 5.0 * k.gain * (1 - k.f) * k.tint[c] * texturePlane(c, u, v) *
                                      ref->displayLuminance.at(x, y) +
                                  k.f * mapped.at(x, y)[c];
                    want = std::clamp(want, 0.0, 1.0);
                    if (want == 1.0) ++clamped;
                    EXPECT_NEAR(got, want, 2e-6) << x << "," << y << " c" << c;
                }
        // Only the case with bright gains has such a tint, and it must really reach the clamp.
        if (k.tint[2] > 1.0f) {
            EXPECT_GT(clamped, 10);
        }
        // The composite is already in display range, so it is converted to bytes without a second
        // tone mapping.
        EXPECT_TRUE(sameBits(doc->retextureDisplay, toByteImage(doc->retextureImage)));
        // The display luminance left behind is the source's.
        EXPECT_EQ(0, std::memcmp(doc->displayLuminance.pixels(), ref->displayLuminance.pixels(),
                                 kW * kH * sizeof(float)));
    }
}

TEST(Retexture, RefusedInputsChangeNothing) {
    struct Case {
        const char* name;
        int mode;
        void (*spoil)(EditDocument&);
    } cases[] = {
        {"no depth run", 1, [](EditDocument& d) { d.DO_DEPTH = false; }},
        {"no depth run, texture", 0, [](EditDocument& d) { d.DO_DEPTH = false; }},
        {"no texture", 0, [](EditDocument& d) { d.textureImage.clear(); }},
        {"no matte", 1, [](EditDocument& d) { d.matte.clear(); }},
        {"no matte, texture", 0, [](EditDocument& d) { d.matte.clear(); }},
        {"no picture", 1, [](EditDocument& d) { d.sourceImage.clear(); }},
        {"matte of another size", 1, [](EditDocument& d) { d.matte = ByteImage(kW + 1, kH); }},
        {"matte of another size, texture", 0, [](EditDocument& d) { d.matte = ByteImage(kW, kH - 1); }},
        {"gradients transposed", 1, [](EditDocument& d) { d.gradientImage.resize(kH, kW); }},
        {"no gradients, texture", 0, [](EditDocument& d) { d.gradientImage.clear(); }},
        {"background of another size", 1, [](EditDocument& d) { d.inpaintedImage = ColorImage(3, 3); }},
        {"highlight mask of another size", 1,
         [](EditDocument& d) {
             d.PRE_HL = d.DO_HL = true;
             d.highlightMask = ByteImage(2, 2);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto doc = makeScene();
        doc->TX_MODE = k.mode;
        doc->textureImage = makeTexture(4, 3);
        // The outputs get unusual sizes and marked values beforehand, so that a write by a refused
        // call shows.
        doc->retextureImage = ColorImage(2, 3);
        doc->retextureImage[1][2] = 4.0f;
        doc->retextureDisplay = ByteImage(3, 1);
        doc->retextureDisplay[2][0] = 77;
        doc->displayLuminance = GrayImage(1, 4);
        // The document is complete up to here, so the one thing spoiled is the reason for the
        // refusal.
        k.spoil(*doc);
        EXPECT_FALSE(doc->retexture());
        EXPECT_TRUE(doc->retextureImage.sameSize(2, 3));
        EXPECT_EQ(doc->retextureImage[1][2], 4.0f);
        EXPECT_TRUE(doc->retextureDisplay.sameSize(3, 1));
        EXPECT_EQ(doc->retextureDisplay[2][0], 77);
        EXPECT_TRUE(doc->displayLuminance.sameSize(1, 4));
    }
}

TEST(Retexture, ThreadCountDoesNotChangeTheResult) {
    const int W = 301, H = 157;  // several work chunks, odd sizes
    auto run = [&](int threads, int mode) {
        auto doc = std::make_unique<EditDocument>();
        doc->sourceImage = ColorImage(W, H);
        doc->matte = ByteImage(W, H);
        doc->gradientImage = ColorImage(W, H);
        doc->inpaintedImage = ColorImage(W, H);
        doc->highlightMask = ByteImage(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // v runs from 0.01 to 10.05 in a scattered order, so about a tenth of the pixels
                // pass 9 and are marked as highlights below.
                const float v = 0.01f + float((x * 37 + y * 91) % 503) * 0.02f;
                doc->sourceImage.at(x, y) = ColorF{{0.3f * v, 0.7f * v, v}};
                doc->inpaintedImage.at(x, y) = ColorF{{v, 0.5f * v, 0.2f * v + 0.1f}};
                // The object is a frame along the edges plus a disc of radius 50, so rows hold
                // long runs, short runs and gaps.
                const bool border = x < 20 || y < 10 || x > W - 15 || y > H - 12;
                if (border || (x - 150) * (x - 150) + (y - 80) * (y - 80) < 50 * 50)
                    doc->matte.at(x, y) = ColorB{{0, 0, 1}};
                doc->gradientImage.at(x, y) =
                    ColorF{{0.0f, 6.0f * std::cos(float(y) * 0.13f), 8.0f * std::sin(float(x) * 0.1f)}};
                if (v > 9.0f) doc->highlightMask.at(x, y) = ColorB{{255, 255, 255}};
            }
        doc->textureImage = makeTexture(37, 23);
        doc->DO_DEPTH = doc->DO_INPAINT = doc->DO_HL = true;
        doc->PRE_HL = doc->BLACK_GLASS = true;
        doc->SCALAR_F = 0.2f;
        doc->TEX_SIZE = 0.7f;
        doc->COLOR_G = 0.6f;
        doc->TX_MODE = mode;
        // The limit has to be set before the stage runs and is reset after it, since it applies
        // beyond this document.
        setThreadLimit(threads);
        EXPECT_TRUE(doc->retexture());
        setThreadLimit(0);
        return doc;
    };
    // Dark Glass needs the maximum over the whole object, so in mode 1 the work chunks have to be
    // combined without the result depending on how they were shared out.
    for (int mode : {1, 0}) {
        auto one = run(1, mode);
        for (int threads : {2, 0}) {
            auto many = run(threads, mode);
            EXPECT_TRUE(sameBits(one->retextureImage, many->retextureImage)) << mode << " " << threads;
            EXPECT_TRUE(sameBits(one->retextureDisplay, many->retextureDisplay)) << mode << " " << threads;
        }
    }
}

// Restores the instruction set and the thread count whichever way a test ends.
struct LevelGuard {
    // Read when the guard is built, so the guard has to come before the first setSimdLevel of a
    // test.
    SimdLevel saved = simdLevel();
    ~LevelGuard() {
        setSimdLevel(saved);
        setThreadLimit(0);
    }
};

// An odd-sized picture for the vector pass: a matte touching every border,
// with blocks wholly outside, wholly inside and mixed; gradients that tile
// many times over, land on multiples of the size, or are huge, negative,
// infinite or not a number.
std::unique_ptr<EditDocument> makeVectorScene(int mode, bool dark) {
    constexpr int W = 67, H = 49;  // 49: some multiples of it give a quotient one short
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    auto gradient = [&](int x, int y, int salt) {
        // A fixed hash picks the kind of gradient, so the scene is the same on every run. Of 23
        // outcomes, 0 to 8 are the special values and the other 14 give the smooth default. The
        // products may overflow, which is defined for unsigned numbers.
        const unsigned h = (unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(salt) * 83492791u) % 23u;
        switch (h) {
            case 0: return nan;
            case 1: return inf;
            case 2: return -inf;
            case 3: return 1e30f;
            case 4: return -0x1p30f;
            case 5: return 3e12f;
            case 6: return -7.0e15f;
            // With SCALAR_S = 2, (2 g + x) is exactly -3 W or 6 H.
            case 7: return salt == 0 ? float(-3 * W - x) / 2.0f : float(6 * H - y) / 2.0f;
            case 8: return -0.0f;
            // Lies between -110 and 70, so with SCALAR_S = 2 lookups go up to 220 pixels away,
            // several times the picture's width or height.
            default: return 90.0f * std::sin(0.37f * float(x) + 1.3f * float(y) + float(salt)) - 20.0f;
        }
    };
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage = ColorImage(W, H);
    doc->matte = ByteImage(W, H);
    doc->gradientImage = ColorImage(W, H);
    doc->inpaintedImage = ColorImage(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Runs from -0.5 to 8.26, so some source elements are negative and the formulas are
            // tried below zero too.
            const float v = -0.5f + 0.73f * float((x * 5 + y * 11) % 13);
            doc->sourceImage.at(x, y) = ColorF{{0.4f * v, 0.8f * v + 0.3f, 1.5f * v * v}};
            doc->inpaintedImage.at(x, y) = ColorF{{0.9f * v, 2.0f - v, 0.25f * float(x) - 0.5f * float(y)}};
            // A hole 32 pixels wide puts whole vector blocks outside the object. Elsewhere one
            // pixel in nine is left out: in row 0 columns 4, 13, 22 and so on, which leaves runs
            // of eight between them.
            const bool hole = y >= 10 && y < 20 && x >= 16 && x < 48;
            if (!hole && (x + 2 * y) % 9 != 4) {
                doc->matte.at(x, y) = ColorB{{0, 0, std::uint8_t(1 + (x * y) % 255)}};
            } else {
                // Other bytes set where red is 0: only red marks the object.
                doc->matte.at(x, y) = ColorB{{255, 255, 0}};
                // Far brighter than the object, so that its composite must not count in Dark Glass.
                for (int c = 0; c < 3; ++c) doc->sourceImage.at(x, y)[c] = 1000.0f + doc->sourceImage.at(x, y)[c];
            }
            // Element 0 is infinite to show that only elements 1 and 2 are used.
            doc->gradientImage.at(x, y) = ColorF{{inf, gradient(x, y, 1), gradient(x, y, 0)}};
        }
    // Just below 0 wraps onto the last texel of the last row; just above 0 gives a tiny weight.
    doc->gradientImage.at(0, 0) = ColorF{{0.0f, -1e-9f, -1e-9f}};
    doc->gradientImage.at(0, 1) = ColorF{{0.0f, 3.7e-9f, 3.7e-9f}};
    // Odd-sized texture with infinite and undefined texels: a zero weight
    // on them must still give what the scalar blend gives.
    doc->textureImage = makeTexture(13, 7);
    doc->textureImage.at(12, 3) = ColorF{{inf, -inf, 2.0f}};
    doc->textureImage.at(5, 6) = ColorF{{nan, 0.5f, inf}};
    doc->textureImage.at(7, 2) = ColorF{{-inf, 1.0f, 0.25f}};
    doc->DO_DEPTH = doc->DO_INPAINT = true;
    doc->TX_MODE = mode;
    doc->BLACK_GLASS = dark;
    doc->SCALAR_S = 2.0f;
    doc->SCALAR_F = 0.3f;
    doc->SCALAR_TEX = 0.8f;
    doc->TEX_SIZE = 1.7f;
    doc->COLOR_B = 0.9f;
    doc->COLOR_G = 1.6f;
    doc->COLOR_R = 0.4f;
    return doc;
}

TEST(RetextureVector, EveryLevelAndThreadCountGivesTheScalarBits) {
    if (detectedSimdLevel() == SimdLevel::Scalar) GTEST_SKIP() << "no vector instruction set";
    LevelGuard guard;
    struct Case {
        const char* name;
        int mode;
        bool dark;
        float texSize;
    } cases[] = {
        {"transparency", 1, false, 1.0f},
        {"transparency, Dark Glass", 1, true, 1.0f},
        {"external texture", 0, false, 1.7f},
        {"external texture, scale 1", 0, false, 1.0f},
    };
    auto run = [](const Case& k, SimdLevel level, int threads) {
        auto doc = makeVectorScene(k.mode, k.dark);
        doc->TEX_SIZE = k.texSize;
        setSimdLevel(level);
        setThreadLimit(threads);
        EXPECT_TRUE(doc->retexture());
        return doc;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The scalar code on one thread is the reference that every vector level and thread count
        // has to match.
        const auto want = run(k, SimdLevel::Scalar, 1);
        for (int level = int(SimdLevel::Avx2); level <= int(detectedSimdLevel()); ++level)
            for (int threads : {1, 2, 0}) {
                const auto got = run(k, SimdLevel(level), threads);
                const ColorImage& a = got->retextureImage;
                const ColorImage& b = want->retextureImage;
                ASSERT_TRUE(a.sameSize(b));
                for (std::size_t i = 0; i < a.size(); ++i)
                    ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(ColorF)), 0)
                        << simdLevelName(SimdLevel(level)) << " threads " << threads << " at "
                        << i % std::size_t(a.width) << ", " << i / std::size_t(a.width) << ": " << a[i][0]
                        << " " << a[i][1] << " " << a[i][2] << " want " << b[i][0] << " " << b[i][1] << " "
                        << b[i][2];
                EXPECT_TRUE(sameBits(got->retextureDisplay, want->retextureDisplay))
                    << simdLevelName(SimdLevel(level)) << " threads " << threads;
            }
    }
}

// Values around multiples of each size, on both sides of zero, far out and
// not finite, and a sweep over every sign, exponent and many mantissas.
// Dark Glass element by element against its formula, over a matte whose
// upper rows break into short runs and whose lower rows hold one long run:
// the two ways the stage groups the elements for the power.
TEST(RetextureVector, DarkGlassGivesTheFormulaOverShortAndLongRuns) {
    if (detectedSimdLevel() == SimdLevel::Scalar) GTEST_SKIP() << "no vector instruction set";
    LevelGuard guard;
    auto scene = [](bool dark) {
        auto doc = makeVectorScene(1, dark);
        // Rows from 25 down get one run of 58 pixels, columns 3 to 60; the rows above keep the
        // broken pattern.
        for (int y = 25; y < doc->matte.height; ++y)
            for (int x = 0; x < doc->matte.width; ++x)
                doc->matte.at(x, y) = x >= 3 && x < 61 ? ColorB{{0, 0, 9}} : ColorB{{0, 0, 0}};
        return doc;
    };
    auto plain = scene(false);
    ASSERT_TRUE(plain->retexture());
    const ColorImage& before = plain->retextureImage;
    float top = 0.0f;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (plain->matte[i][2] != 0)
            for (int c = 0; c < 3; ++c) top = std::max(top, before[i][c]);
    ASSERT_GT(top, 0.0f);
    const float inv = 1.0f / top;
    for (int level = int(SimdLevel::Avx2); level <= int(detectedSimdLevel()); ++level)
        for (int threads : {1, 2, 0}) {
            setSimdLevel(SimdLevel(level));
            setThreadLimit(threads);
            auto dark = scene(true);
            ASSERT_TRUE(dark->retexture());
            setThreadLimit(0);
            for (std::size_t i = 0; i < before.size(); ++i)
                for (int c = 0; c < 3; ++c) {
                    const float b = before[i][c];
                    // b > 0 is false for zero, negative and undefined elements, which are expected
                    // back unchanged.
                    const float want = dark->matte[i][2] != 0 && b > 0.0f
                                           ? float(double(top) * std::pow(double(b * inv), double(1.2f)))
                                           : b;
                    const float got = dark->retextureImage[i][c];
                    ASSERT_EQ(std::memcmp(&got, &want, sizeof(float)), 0)
                        << simdLevelName(SimdLevel(level)) << " threads " << threads << " at "
                        << i % std::size_t(before.width) << ", " << i / std::size_t(before.width) << " element "
                        << c << ": " << got << " want " << want;
                }
        }
}

// wrap is given its level as an argument, so the global setting is left alone and no guard is
// needed.
TEST(RetextureVector, WrapGivesTheScalarWrapBits) {
    if (detectedSimdLevel() == SimdLevel::Scalar) GTEST_SKIP() << "no vector instruction set";
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f,     -0.0f,   inf,     -inf,    std::numeric_limits<float>::quiet_NaN(),
                                 0x1p30f,  -0x1p30f, 1e30f,  -1e30f,  0x1p50f,
                                 -0x1p50f, std::nextafter(0x1p50f, 0.0f), -std::nextafter(0x1p50f, 0.0f),
                                 std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(), 1e-30f, -1e-30f};
#ifdef VELMORA_SANITIZED_BUILD
    constexpr std::uint32_t kStride = 65537;
#else
    // Both strides are odd, so the sweep does not keep landing on the same low mantissa bits. This
    // one gives about a million values, the other 65536.
    constexpr std::uint32_t kStride = 4099;
#endif
    // The counter has 64 bits because a 32-bit one would wrap to 0 past the end and the loop would
    // never finish.
    for (std::uint64_t b = 0; b <= 0xffffffffu; b += kStride) {
        const std::uint32_t bits = std::uint32_t(b);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
    }
    const std::size_t common = values.size();
    // 16777216 is 2^24, above which a float can no longer hold every whole number: 16777217 has no
    // float of its own. 2147483647 is the largest size that fits the type.
    const std::int32_t sizes[] = {1, 2, 3, 7, 13, 41, 49, 67, 103, 512, 4000, 3000, 16777215, 16777216, 16777217, 2147483647};
    for (const std::int32_t n : sizes) {
        SCOPED_TRACE(n);
        // Drops the values made for the previous size and keeps the shared ones.
        values.resize(common);
        for (int k = -40; k <= 40; ++k)
            for (const double m : {double(k), double(k) * 1048573.0}) {
                // Quotients near a whole number are the hard ones, where rounding can pick the
                // multiple next to the right one. The second factor repeats them about a million
                // times further out.
                const float at = float(m * double(n));
                float up = at, down = at;
                // Adds the multiple and two floats on either side of it, each with both signs.
                for (int step = 0; step < 3; ++step) {
                    values.insert(values.end(), {up, down, -up, -down});
                    up = std::nextafter(up, inf);
                    down = std::nextafter(down, -inf);
                }
            }
        std::vector<float> got(values.size());
        for (int level = int(SimdLevel::Avx2); level <= int(detectedSimdLevel()); ++level) {
            retexture_simd::wrap(SimdLevel(level), values.data(), n, got.data(), values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                // The scalar TexCoordMap::wrap is the reference; bits are compared so that -0.0
                // and 0.0 count as different.
                const float want = TexCoordMap::wrap(values[i], n);
                ASSERT_EQ(std::memcmp(&got[i], &want, sizeof(float)), 0)
                    << simdLevelName(SimdLevel(level)) << " wrap(" << values[i] << ") = " << got[i] << ", want "
                    << want;
            }
        }
    }
}

}  // namespace
