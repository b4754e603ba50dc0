#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/random15.h"
#include "material/brdf_model.h"

namespace {

constexpr std::uint32_t kMul = 214013u, kAdd = 2531011u;

// The generator state is invertible: the seed whose k-th draw leaves the
// generator in `state`.
std::uint32_t seedReaching(std::uint32_t state, int draws) {
    std::uint32_t inv = kMul;  // Newton's iteration for the inverse of an odd number mod 2^32
    for (int i = 0; i < 5; ++i) inv *= 2u - kMul * inv;
    for (int i = 0; i < draws; ++i) state = (state - kAdd) * inv;
    return state;
}

// One light as the probe arithmetic describes it, from three raw draws.
struct Draw {
    float x, y, u3;
};
Draw draw(Random15& r) {
    const float unit = 3.0518509e-05f;
    const float x = (float(r.next()) * unit - 0.5f) * 2.0f;
    const float y = (float(r.next()) * unit - 0.5f) * 2.0f;
    return {x, y, float(r.next()) * unit};
}

// Pixel (column, row) holds (column, row, 1): a bilinear look-up returns the
// position it was made at.
ColorImage positionPicture(int w, int h) {
    ColorImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.at(x, y) = ColorF{{float(x), float(y), 1.0f}};
    return img;
}

}  // namespace

TEST(Random15, FirstValuesOfKnownSeeds) {
    // state = state * 214013 + 2531011 mod 2^32, value = bits 16..30:
    // seed 1 -> state 0x0029e2c0 -> 41, then 0xc823f683 -> 0x4823 = 18467.
    Random15 r(1);
    for (int want : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(r.next(), want);
    r.seed(12345);
    for (int want : {7584, 19164, 25795}) EXPECT_EQ(r.next(), want);
}

TEST(SampleLights, ProbeDiscOfA100By60Picture) {
    BrdfModel model;
    model.random.seed(4242);
    model.sampleLights(positionPicture(100, 60));
    EXPECT_EQ(model.probeCenterX, 50.0f);
    EXPECT_EQ(model.probeCenterY, 30.0f);
    EXPECT_EQ(model.probeRadius, 29.0f);

    Random15 replay(4242);
    bool sawUp = false, sawDown = false;
    for (int i = 0; i < lightSampleCount; ++i) {
        const Draw d = draw(replay);
        const float px = 29.0f * d.x + 50.0f, py = 29.0f * d.y + 30.0f;
        ASSERT_GE(px, 21.0f);
        ASSERT_LE(px, 79.0f);
        ASSERT_GE(py, 1.0f);
        ASSERT_LE(py, 59.0f);
        const ColorF& c = model.lightColors[std::size_t(i)];
        EXPECT_NEAR(c[0], px, 1e-4) << "light " << i;
        EXPECT_NEAR(c[1], py, 1e-4) << "light " << i;
        EXPECT_NEAR(c[2], 1.0f, 1e-6) << "light " << i;

        const Vec3& v = model.lightDirections[std::size_t(i)];
        EXPECT_NEAR(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z), 1.0, 1e-6);
        const double s = std::sqrt(double(d.x) * d.x + double(d.y) * d.y);
        const double z = d.u3 > 0.5f ? 1.0 - s : s - 1.0;
        const double len = std::sqrt(s * s + z * z);
        EXPECT_NEAR(v.x, d.x / len, 1e-6) << "light " << i;
        EXPECT_NEAR(v.y, d.y / len, 1e-6) << "light " << i;
        EXPECT_NEAR(v.z, z / len, 1e-6) << "light " << i;
        (d.u3 > 0.5f ? sawUp : sawDown) = true;
    }
    EXPECT_TRUE(sawUp && sawDown);
    // Exactly three draws per light.
    EXPECT_EQ(model.random.next(), replay.next());
}

TEST(SampleLights, UniformPictureGivesLightsOfThatColour) {
    const ColorF value{{0.2f, 3.5f, 17.0f}};
    ColorImage img(33, 21);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = value;
    BrdfModel model;
    model.random.seed(7);
    model.sampleLights(img);
    ASSERT_EQ(model.lightColors.size(), std::size_t(lightSampleCount));
    for (int i = 0; i < lightSampleCount; ++i)
        for (int e = 0; e < 3; ++e) EXPECT_FLOAT_EQ(model.lightColors[std::size_t(i)][e], value[e]) << "light " << i;
}

TEST(SampleLights, FullScaleDrawStaysInsideThePicture) {
    // rand() = 32767 puts the probe on the last column (10 x 20 picture, x)
    // or the last row (20 x 10 picture, y). Column 0 is never inside the
    // disc here, so a neighbour read past the row end would pick up its NaN;
    // past the last row it would leave the array.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct { const char* name; int w, h, draw; } cases[] = {
        {"x = 1 on the narrow side", 10, 20, 1},
        {"y = 1 on the narrow side", 20, 10, 2},
    };
    for (const auto& tc : cases) {
        ColorImage img = positionPicture(tc.w, tc.h);
        for (int y = 0; y < tc.h; ++y) img.at(0, y) = ColorF{{nan, nan, nan}};
        BrdfModel model;
        model.random.seed(seedReaching(0x7fff0000u, tc.draw));
        model.sampleLights(img);
        const ColorF& c = model.lightColors[0];
        if (tc.draw == 1) EXPECT_EQ(c[0], float(tc.w - 1)) << tc.name;
        else EXPECT_EQ(c[1], float(tc.h - 1)) << tc.name;
        for (int i = 0; i < lightSampleCount; ++i)
            for (int e = 0; e < 3; ++e) ASSERT_TRUE(std::isfinite(model.lightColors[std::size_t(i)][e])) << tc.name;
    }
}

TEST(SampleLights, EmptyPictureKeepsThePreviousLights) {
    BrdfModel model;
    model.random.seed(99);
    model.sampleLights(positionPicture(40, 30));
    const BrdfModel before = model;
    model.sampleLights(ColorImage());
    EXPECT_EQ(model.probeCenterX, before.probeCenterX);
    EXPECT_EQ(model.probeCenterY, before.probeCenterY);
    EXPECT_EQ(model.probeRadius, before.probeRadius);
    for (int i = 0; i < lightSampleCount; ++i) {
        const Vec3& a = model.lightDirections[std::size_t(i)];
        const Vec3& b = before.lightDirections[std::size_t(i)];
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "light " << i;
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(model.lightColors[std::size_t(i)][e], before.lightColors[std::size_t(i)][e]);
    }
}
