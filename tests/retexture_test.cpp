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

namespace {

constexpr int kW = 7, kH = 5;

bool insideAt(int x, int y) { return x >= 1 && x <= 5 && !(x == 3 && y == 2); }

// Values linear in x and y: bilinear lookups of them are exact anywhere, so
// the expected sample is the plane itself at the (wrapped, clamped) position.
float plane(int c, double x, double y) { return float((1.0 + 0.1 * x + 0.01 * y) * (c + 1)); }
float texturePlane(int c, double x, double y) { return float(0.1 + 0.05 * x + 0.1 * y + 0.1 * c); }

// Tiling as the stage does it, worked out here in double precision.
double wrapped(double t, int size) {
    t = std::fmod(t, size);
    if (t < 0) t += size;
    return std::min(t, double(size - 1));
}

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

bool sameBits(const ColorImage& a, const ColorImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorF)) == 0;
}
bool sameBits(const ByteImage& a, const ByteImage& b) {
    return a.sameSize(b) && std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorB)) == 0;
}

TEST(TexCoords, DisplaceScaleAndTileTheTarget) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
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
    for (std::size_t i = 0; i < coords.size(); ++i) coords[i] = TexCoord{5.0f, 5.0f};
    computeTexCoords(doc->matte, doc->gradientImage, 2.0f, 4, 3, 1.0f, coords);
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
    const ColorImage one = makeTexture(1, 1);
    const ColorF s = sampleBilinear(one, 0.7, 0.2);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s[c], one[0][c]);
}

struct GlassCase {
    const char* name;
    float s, f, tint[3];
};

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
                const double u = wrapped(x + k.s * 1.25, kW), v = wrapped(y - k.s * 0.75, kH);
                for (int c = 0; c < 3; ++c) {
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
    float top = 0.0f;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (insideAt(x, y))
                for (int c = 0; c < 3; ++c) top = std::max(top, plain->retextureImage.at(x, y)[c]);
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
                    const float want =
                        before > 0.0f ? float(double(top) * std::pow(double(before * inv), double(1.2f))) : before;
                    ASSERT_EQ(std::memcmp(&after, &want, sizeof(float)), 0)
                        << name << " at " << x << ", " << y << " element " << c;
                    EXPECT_NEAR(after, top * std::pow(double(before) / top, 1.2), 2e-6 * top);
                    if (before == top) {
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
    setSimdLevel(detectedSimdLevel());
}

TEST(Transparency, DarkGlassOverABlackCompositeLeavesIt) {
    auto doc = makeScene();
    doc->BLACK_GLASS = true;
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
    EXPECT_NE(base->retextureImage.at(2, 2)[2], base->sourceImage.at(2, 2)[2]);

    auto ignored = prepare(false);
    ASSERT_TRUE(ignored->retexture());
    EXPECT_TRUE(sameBits(ignored->retextureImage, base->retextureImage));
}

TEST(Transparency, MissingBackgroundIsInpaintedFirst) {
    auto doc = makeScene();
    doc->DO_INPAINT = false;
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
                    const double u = wrapped((x + k.s * 1.25) * k.texSize, k.tw);
                    const double v = wrapped((y - k.s * 0.75) * k.texSize, k.th);
                    double want = 5.0 * k.gain * (1 - k.f) * k.tint[c] * texturePlane(c, u, v) *
                                      ref->displayLuminance.at(x, y) +
                                  k.f * mapped.at(x, y)[c];
                    want = std::clamp(want, 0.0, 1.0);
                    if (want == 1.0) ++clamped;
                    EXPECT_NEAR(got, want, 2e-6) << x << "," << y << " c" << c;
                }
        if (k.tint[2] > 1.0f) {
            EXPECT_GT(clamped, 10);
        }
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
        doc->retextureImage = ColorImage(2, 3);
        doc->retextureImage[1][2] = 4.0f;
        doc->retextureDisplay = ByteImage(3, 1);
        doc->retextureDisplay[2][0] = 77;
        doc->displayLuminance = GrayImage(1, 4);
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
                const float v = 0.01f + float((x * 37 + y * 91) % 503) * 0.02f;
                doc->sourceImage.at(x, y) = ColorF{{0.3f * v, 0.7f * v, v}};
                doc->inpaintedImage.at(x, y) = ColorF{{v, 0.5f * v, 0.2f * v + 0.1f}};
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
        setThreadLimit(threads);
        EXPECT_TRUE(doc->retexture());
        setThreadLimit(0);
        return doc;
    };
    for (int mode : {1, 0}) {
        auto one = run(1, mode);
        for (int threads : {2, 0}) {
            auto many = run(threads, mode);
            EXPECT_TRUE(sameBits(one->retextureImage, many->retextureImage)) << mode << " " << threads;
            EXPECT_TRUE(sameBits(one->retextureDisplay, many->retextureDisplay)) << mode << " " << threads;
        }
    }
}

}  // namespace
