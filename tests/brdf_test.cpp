/*
 * Checks the vector helpers and the BRDF render against calculations made separately from them.
 * Scenes are built by makeScene with a matte, normals and finished-stage flags, then given lights
 * and reflectance, and renderBrdf fills brdfImage from them. Results for one light are compared
 * with a double-precision formula, and results for the full light set with a plain single-threaded
 * loop that repeats the same float and double roundings. Colours are held with blue at index 0 and
 * red at index 2, normals as z, y, x, and a nonzero matte channel 2 marks the object. SIMD level
 * and thread limit are settings outside the document, so the test that changes them puts them
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "core/edit_document.h"
#include "core/simd_dispatch.h"
#include "core/parallel.h"
#include "material/brdf_model.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------- vectors

struct D3 {
    double x, y, z;
};

// Widening to double keeps the reference calculations from adding float rounding of their own.
D3 d3(const Vec3& v) { return {v.x, v.y, v.z}; }
double ddot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 dcross(const D3& a, const D3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector would divide by zero and give NaN, so callers must rule that out first, as
// expectedOneLight does for its rotation axis.
D3 dnorm(const D3& a) {
    const double l = std::sqrt(ddot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}
// Rodrigues' formula: rotation of v by angle about the unit axis k.
D3 rodrigues(const D3& v, const D3& k, double angle) {
    // The result is v cos a + (k x v) sin a + k (k . v)(1 - cos a), which holds only for a unit k.
    // Turning x about z by a quarter turn leaves just the middle term, which is y.
    const double c = std::cos(angle), s = std::sin(angle);
    const D3 kv = dcross(k, v);
    const double kd = ddot(k, v) * (1.0 - c);
    return {v.x * c + kv.x * s + k.x * kd, v.y * c + kv.y * s + k.y * kd, v.z * c + kv.z * s + k.z * kd};
}

TEST(VectorOps, CrossDotNormalizeIdentities) {
    const Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const Vec3 xy = cross(x, y), yz = cross(y, z), zx = cross(z, x);
    EXPECT_EQ(xy.z, 1.0f);
    EXPECT_EQ(yz.x, 1.0f);
    EXPECT_EQ(zx.y, 1.0f);
    EXPECT_EQ(cross(y, x).z, -1.0f);  // order matters

    const Vec3 a{0.3f, -1.7f, 2.2f}, b{-4.0f, 0.5f, 1.25f};
    const Vec3 ab = cross(a, b);
    const D3 expect = dcross(d3(a), d3(b));
    EXPECT_FLOAT_EQ(ab.x, float(expect.x));
    EXPECT_FLOAT_EQ(ab.y, float(expect.y));
    EXPECT_FLOAT_EQ(ab.z, float(expect.z));
    // A cross product is perpendicular to both inputs; float rounding leaves a small remainder,
    // hence the tolerance.
    EXPECT_NEAR(dot(a, ab), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(b, ab), 0.0f, 1e-5f);
    // The double literals make the products and the sum double, with one rounding to float at the
    // end. Exact equality therefore requires dot to work the same way; summing in float could
    // differ in the last bit.
    EXPECT_EQ(dot(a, b), float(0.3f * -4.0 + -1.7f * 0.5 + 2.2f * 1.25));

    // The length is 5, so the result is 3/5 and -4/5.
    const Vec3 n = normalize(Vec3{3, 0, -4});
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, -0.8f);
    EXPECT_EQ(n.y, 0.0f);

    // The sum is (1, 0, 1) with length sqrt(2), so both nonzero parts become about 0.7071.
    const Vec3 h = normalizedSum(Vec3{1, 0, 0}, Vec3{0, 0, 1});
    EXPECT_FLOAT_EQ(h.x, float(std::sqrt(0.5)));
    EXPECT_FLOAT_EQ(h.z, float(std::sqrt(0.5)));
    EXPECT_EQ(h.y, 0.0f);
}

TEST(VectorOps, RotationByZeroIsIdentity) {
    for (const Vec3& axis : {Vec3{0, 0, 1}, Vec3{1, 0, 0}, normalize(Vec3{0.2f, -0.7f, 0.4f})}) {
        // With angle 0 the sine terms vanish and the cosine is 1, so the entries can be compared
        // exactly. Entries are stored row by row, as the index 3 * r + c shows.
        const Mat3 m = rotationAboutAxis(0.0f, axis);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(m.m[3 * r + c], r == c ? 1.0f : 0.0f) << r << "," << c;
    }
}

TEST(VectorOps, QuarterTurnAboutZMapsXToY) {
    // float(kPi / 2) is not exactly a quarter turn, so the zeros are met only within a tolerance.
    // Mapping y to -x below fixes the direction of turn as well.
    const Mat3 m = rotationAboutAxis(float(kPi / 2), Vec3{0, 0, 1});
    const Vec3 x = transform(m, Vec3{1, 0, 0});
    const Vec3 y = transform(m, Vec3{0, 1, 0});
    EXPECT_NEAR(x.x, 0.0f, 1e-7f);
    EXPECT_NEAR(x.y, 1.0f, 1e-7f);
    EXPECT_NEAR(x.z, 0.0f, 1e-7f);
    EXPECT_NEAR(y.x, -1.0f, 1e-7f);
    EXPECT_NEAR(y.y, 0.0f, 1e-7f);
}

// Every entry of the quaternion matrix against an independent rotation.
TEST(VectorOps, RotationMatchesRodriguesForArbitraryAxes) {
    // A fixed seed repeats the same axes on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int t = 0; t < 50; ++t) {
        const Vec3 axis = normalize(Vec3{u(rng), u(rng), u(rng)});
        const float angle = 2.0f * u(rng);
        const Mat3 m = rotationAboutAxis(angle, axis);
        for (int c = 0; c < 3; ++c) {
            // Column c of a rotation matrix is where basis vector c ends up. Rotating that vector
            // independently therefore checks the three entries c, 3 + c and 6 + c.
            const D3 e{c == 0 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0, c == 2 ? 1.0 : 0.0};
            const D3 col = rodrigues(e, d3(axis), angle);
            EXPECT_NEAR(m.m[c], col.x, 2e-6);
            EXPECT_NEAR(m.m[3 + c], col.y, 2e-6);
            EXPECT_NEAR(m.m[6 + c], col.z, 2e-6);
        }
    }
}

TEST(VectorOps, TransformIsRowsDottedWithTheVector) {
    Mat3 m;
    // The matrix is not symmetric, so a transposed product is noticed: y would be 2 - 5 + 4 = 1
    // instead of 2. The values are exact in float, which permits EXPECT_EQ.
    m.m = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const Vec3 r = transform(m, Vec3{1, -1, 0.5f});
    EXPECT_EQ(r.x, 1 - 2 + 1.5f);
    EXPECT_EQ(r.y, 4 - 5 + 3.0f);
    EXPECT_EQ(r.z, 7 - 8 + 5.0f);
}

// ---------------------------------------------------------------- scenes

constexpr int kW = 64, kH = 48;

// A sphere-shaped object in the middle of a random background, with unit
// sphere normals stored z, y, x as the depth stage leaves them.
std::unique_ptr<EditDocument> makeScene(int w = kW, int h = kH) {
    auto doc = std::make_unique<EditDocument>();
    doc->sourceImage.resize(w, h);
    doc->matte.resize(w, h);
    doc->normalImage.resize(w, h);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 5.0f);
    const float cx = w * 0.5f, cy = h * 0.5f, r = std::min(cx, cy) * 0.8f;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            doc->sourceImage.at(j, i) = ColorF{{u(rng), u(rng), u(rng)}};
            // Distances are scaled so that the rim lies at 1; inside it the square root is real
            // and (x, y, z) has unit length.
            const float x = (j - cx) / r, y = (i - cy) / r;
            const float rr = x * x + y * y;
            if (rr < 1.0f) {
                doc->matte.at(j, i)[2] = 255;
                doc->normalImage.at(j, i) = ColorF{{std::sqrt(1.0f - rr), y, x}};
            }
        }
    // renderBrdf refuses to run unless both flags are set, so the scene states that the earlier
    // stages are finished.
    doc->DO_INPAINT = true;
    doc->DO_DEPTH = true;
    // View rays are measured from this centre. In the default 64 x 48 scene it is (32, 24), so
    // that pixel looks straight along z and is used where no rotation is wanted.
    doc->brdfModel.probeCenterX = cx;
    doc->brdfModel.probeCenterY = cy;
    doc->brdfModel.probeRadius = std::min(cx, cy) - 1.0f;
    return doc;
}

void randomLights(BrdfModel& model, unsigned seed) {
    std::mt19937 rng(seed);
    // Directions cover both hemispheres, so some lights fall behind the surface and the branch
    // that skips them is used too. The generator is seeded on each call, so an equal seed gives
    // equal lights.
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), c(0.0f, 3.0f);
    for (std::size_t k = 0; k < model.lightDirections.size(); ++k) {
        model.lightDirections[k] = normalize(Vec3{u(rng), u(rng), u(rng)});
        model.lightColors[k] = ColorF{{c(rng), c(rng), c(rng)}};
    }
}

// A zero direction stays zero under rotation and so fails the test for a positive cosine, which
// leaves slot 17 as the only contributor. The model must hold at least 18 lights.
void singleLight(BrdfModel& model, const Vec3& dir, const ColorF& colour) {
    for (std::size_t k = 0; k < model.lightDirections.size(); ++k) {
        model.lightDirections[k] = Vec3{};
        model.lightColors[k] = ColorF{};
    }
    model.lightDirections[17] = dir;
    model.lightColors[17] = colour;
}

// Comparing bytes tells -0 from 0, which == would not. Two empty pictures count as equal without
// calling memcmp on their pointers.
bool sameBits(const ColorImage& a, const ColorImage& b) {
    return a.sameSize(b) && (a.size() == 0 || std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(ColorF)) == 0);
}

// ---------------------------------------------------------------- shading

// Ward shading of one pixel and one light, worked out in double with an
// independent rotation; the render must agree to float accuracy.
struct OneLightCase {
    const char* name;
    int column, row;
    Vec3 normal;  // x, y, z
    Vec3 light;
    float viewDistance;
    float rhoD, rhoS, rms;
    float gainR, gainG, gainB;
};

ColorF expectedOneLight(const OneLightCase& k, float cx, float cy, const ColorF& colour) {
    // The view ray runs from the probe centre through the pixel at the given distance. It and the
    // light are turned about n x v, after which z serves as the cosine to the surface normal.
    const D3 v = dnorm({k.column - cx, k.row - cy, k.viewDistance});
    const D3 n = dnorm(d3(k.normal));
    const D3 t = dcross(n, v);
    D3 vr = v, lr = d3(k.light);
    // When normal and view ray are parallel there is no axis, and both vectors are used as they
    // are.
    if (ddot(t, t) > 0.0) {
        const D3 axis = dnorm(t);
        const double angle = ddot(n, v);  // the dot product itself is the angle
        vr = rodrigues(v, axis, angle);
        lr = rodrigues(lr, axis, angle);
    }
    ColorF out;
    const double cosR = vr.z, cosI = lr.z;
    // A light at or below the horizon adds nothing, and leaving here also keeps the square root
    // below from receiving a negative product.
    if (cosI <= 0.0) return out;
    const double kd = k.rhoD / kPi;
    // For rhoS 0.083 and rms 0.082 this is 0.083 / (0.082 x 12.566) = 0.0805. The rms value enters
    // as it stands, here and in the exponent, and is not squared.
    const double ks = k.rhoS / (k.rms * 4.0 * kPi);
    double s = 0.0;
    if (cosR > 0.0) {
        const D3 h = dnorm({vr.x + lr.x, vr.y + lr.y, vr.z + lr.z});
        const double th = std::tan(std::acos(h.z));
        s = ks * std::exp(-th * th / k.rms) / std::sqrt(cosR * cosI);
    }
    // This is sin x cos of the light angle, so a light exactly on the axis gives zero. At 0.6 rad
    // it is 0.466; with kd = 0.29 / pi = 0.0923, gain 1 and light 2.0 the diffuse red is 0.0860.
    const double w = std::sqrt(1.0 - cosI * cosI) * cosI;
    out[2] = float(w * (kd * k.gainR + s) * colour[2]);
    out[1] = float(w * (kd * k.gainG + s) * colour[1]);
    out[0] = float(w * (kd * k.gainB + s) * colour[0]);
    return out;
}

TEST(BrdfRender, OneLightMatchesTheWardModel) {
    const Vec3 tilted = normalize(Vec3{0.35f, -0.25f, 0.9f});
    const Vec3 oblique = normalize(Vec3{0.5f, 0.2f, 0.75f});
    const OneLightCase cases[] = {
        // Normal along the view ray: no rotation, light 0.6 rad off the axis.
        {"facing", 32, 24, {0, 0, 1}, {float(std::sin(0.6)), 0, float(std::cos(0.6))}, 600, 0.29f, 0.083f, 0.082f, 1, 1, 1},
        {"diffuse only", 32, 24, {0, 0, 1}, {float(std::sin(0.6)), 0, float(std::cos(0.6))}, 600, 0.29f, 0.0f, 0.082f, 1.0f, 0.5f, 0.25f},
        {"specular only", 32, 24, {0, 0, 1}, {0, float(std::sin(0.3)), float(std::cos(0.3))}, 600, 0.0f, 0.083f, 0.082f, 1, 1, 1},
        {"tilted normal", 40, 20, tilted, oblique, 600, 0.29f, 0.083f, 0.082f, 1.0f, 0.2f, 0.7f},
        {"rough", 27, 30, tilted, oblique, 300, 0.5f, 0.9f, 0.2f, 1, 1, 1},
        // The viewer lies beyond the rotated horizon: only the diffuse part counts.
        {"viewer below horizon", 63, 24, normalize(Vec3{0.5f, 0.0f, 0.8f}), normalize(Vec3{0.0f, 0.5f, 0.8f}), 1, 0.29f, 0.083f, 0.082f, 1, 1, 1},
        // The rotated light points away from the surface.
        {"light behind", 32, 24, {0, 0, 1}, normalize(Vec3{0.3f, 0.0f, -0.5f}), 600, 0.29f, 0.083f, 0.082f, 1, 1, 1},
    };
    const ColorF colour{{0.7f, 1.3f, 2.0f}};
    for (const OneLightCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto doc = makeScene();
        // The case table lists normals as x, y, z, while the picture stores them reversed.
        doc->normalImage.at(k.column, k.row) = ColorF{{k.normal.z, k.normal.y, k.normal.x}};
        // The value 1 shows that a nonzero matte is enough, with no threshold. It also brings
        // column 63, which lies outside the sphere, into the object.
        doc->matte.at(k.column, k.row)[2] = 1;
        doc->brdfModel.setReflectance(k.rhoD, k.rhoS, k.rms);
        doc->brdfModel.setGains(k.gainR, k.gainG, k.gainB);
        singleLight(doc->brdfModel, k.light, colour);
        ASSERT_TRUE(doc->renderBrdf(k.viewDistance));
        EXPECT_TRUE(doc->DO_BRDF);
        const ColorF got = doc->brdfImage.at(k.column, k.row);
        const ColorF want =
            expectedOneLight(k, doc->brdfModel.probeCenterX, doc->brdfModel.probeCenterY, colour);
        // The relative part allows for float rounding in the render, and the small absolute part
        // covers an expected value of zero.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2e-4 * std::fabs(want[c]) + 1e-7) << c;
        // Guards against a case in which render and formula agree merely because both are black.
        if (std::strcmp(k.name, "light behind") != 0) {
            EXPECT_GT(got[2], 0.0f);
        }
    }
}

// kd and ks are recovered from pixels lit by one light of known geometry.
TEST(BrdfRender, DiffuseAndSpecularConstants) {
    const double theta = 0.6;
    const Vec3 light{float(std::sin(theta)), 0, float(std::cos(theta))};
    const ColorF white{{1, 1, 1}};
    auto doc = makeScene();
    singleLight(doc->brdfModel, light, white);
    // At the facing pixel nothing is rotated, so with white light the pixel is the reflectance
    // term times this weight. Dividing by it recovers the constant.
    const double cosI = light.z, w = std::sin(std::acos(cosI)) * cosI;

    doc->brdfModel.setReflectance(0.29f, 0.0f, 0.082f);
    ASSERT_TRUE(doc->renderBrdf(600));
    const double kd = doc->brdfImage.at(32, 24)[1] / w;
    EXPECT_NEAR(kd, double(float(0.29f * 0.3183098861837907)), 1e-6);

    doc->brdfModel.setReflectance(0.0f, 0.083f, 0.082f);
    ASSERT_TRUE(doc->renderBrdf(600));
    // The half vector lies midway between the z axis and a light at 0.6 rad, so its angle is 0.3.
    // The shape factor then is exp(-0.0957 / 0.082) / sqrt(0.825), about 0.343.
    const double thetaH = std::acos(double(normalizedSum(Vec3{0, 0, 1}, light).z));
    const double shape = std::exp(-std::tan(thetaH) * std::tan(thetaH) / double(0.082f)) / std::sqrt(cosI);
    const double ks = doc->brdfImage.at(32, 24)[1] / (w * shape);
    EXPECT_NEAR(ks, double(float(0.083f / (0.082f * 12.566370614359172))), 2e-6);
}

TEST(BrdfRender, OutsideCopiedExactlyAndUnsampledLightsGiveBlack) {
    auto doc = makeScene();
    // These values would not survive arithmetic or clamping: one is negative, one infinite and one
    // below the smallest normal float, which flushing to zero would erase. The matte is 0 here, so
    // the bits must come through unchanged.
    doc->sourceImage.at(0, 0) = ColorF{{-3.5f, std::numeric_limits<float>::infinity(), 1e-40f}};
    ASSERT_TRUE(doc->renderBrdf(600));  // lights are all zero until sampled
    int inside = 0;
    for (std::size_t p = 0; p < doc->sourceImage.size(); ++p) {
        const ColorF& got = doc->brdfImage[p];
        if (doc->matte[p][2] == 0) {
            EXPECT_EQ(std::memcmp(&got, &doc->sourceImage[p], sizeof(ColorF)), 0) << p;
        } else {
            ++inside;
            EXPECT_TRUE(got[0] == 0.0f && got[1] == 0.0f && got[2] == 0.0f) << p;
        }
    }
    // The object has radius 19.2 and so covers about 1158 pixels. The bound makes sure that the
    // black check was not passed by an almost empty matte.
    EXPECT_GT(inside, 500);
}

TEST(BrdfRender, NoSpecularAndNoGainIsBlack) {
    auto doc = makeScene();
    randomLights(doc->brdfModel, 3);
    ASSERT_TRUE(doc->renderBrdf(600));
    const ColorF lit = doc->brdfImage.at(32, 24);
    // Without this first render the black result below could come from lights that never reach the
    // object.
    EXPECT_GT(lit[0] + lit[1] + lit[2], 0.0f);  // the same lights do shade with defaults

    doc->brdfModel.setReflectance(0.29f, 0.0f, 0.082f);
    doc->brdfModel.setGains(0, 0, 0);
    ASSERT_TRUE(doc->renderBrdf(600));
    for (std::size_t p = 0; p < doc->sourceImage.size(); ++p)
        if (doc->matte[p][2] != 0) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(doc->brdfImage[p][c], 0.0f) << p;
        }
}

// Any normal the depth stage might leave, unit or not, yields finite light.
TEST(BrdfRender, DegenerateAndRandomNormalsStayFinite) {
    auto doc = makeScene();
    randomLights(doc->brdfModel, 5);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // The whole picture becomes object here, including corners outside the sphere, so view rays at
    // steep angles are shaded too.
    for (std::size_t p = 0; p < doc->normalImage.size(); ++p) {
        doc->matte[p][2] = 255;
        const Vec3 n = normalize(Vec3{u(rng), u(rng), u(rng)});
        doc->normalImage[p] = ColorF{{n.z, n.y, n.x}};
    }
    // This normal is parallel to the view ray, so their cross product is zero and no rotation axis
    // exists.
    doc->normalImage.at(32, 24) = ColorF{{1, 0, 0}};  // along the view ray under the probe centre
    doc->normalImage.at(5, 5) = ColorF{};             // no normal at all
    doc->normalImage.at(6, 5) = ColorF{{std::numeric_limits<float>::quiet_NaN(), 0, 0}};
    // The square of 1e-30 underflows to zero in float. With that distance, view rays away from the
    // centre lie almost flat in the picture plane.
    for (const float d : {600.0f, 1.0f, 1e-30f}) {
        ASSERT_TRUE(doc->renderBrdf(d));
        for (std::size_t p = 0; p < doc->brdfImage.size(); ++p)
            for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(doc->brdfImage[p][c])) << d << " " << p;
    }

    // The pixel under the probe centre is shaded without rotation: it equals
    // the same light set on an untouched scene's facing pixel.
    ASSERT_TRUE(doc->renderBrdf(600));
    // The sphere normal at (32, 24) is also exactly (0, 0, 1) and the light seed is the same, so
    // the two results must match to the last bit.
    auto plain = makeScene();
    randomLights(plain->brdfModel, 5);
    ASSERT_TRUE(plain->renderBrdf(600));
    const ColorF a = doc->brdfImage.at(32, 24), b = plain->brdfImage.at(32, 24);
    EXPECT_GT(a[2], 0.0f);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a[c], b[c]);
}

TEST(BrdfRender, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        // Breaks one precondition, either in the document or in the viewer distance passed by
        // reference, and leaves the others intact.
        void (*spoil)(EditDocument&, float&);
    };
    // The reshaped matte is 48 x 64, with the same number of pixels as the picture, so comparing
    // counts alone would let it through.
    const Case cases[] = {
        {"no inpainting", [](EditDocument& d, float&) { d.DO_INPAINT = false; }},
        {"no depth", [](EditDocument& d, float&) { d.DO_DEPTH = false; }},
        {"no matte", [](EditDocument& d, float&) { d.matte.clear(); }},
        {"matte of another size", [](EditDocument& d, float&) { d.matte.resize(kW - 1, kH); }},
        {"matte reshaped", [](EditDocument& d, float&) { d.matte.resize(kH, kW); }},
        {"normals of another size", [](EditDocument& d, float&) { d.normalImage.resize(kW, kH + 1); }},
        {"no normals", [](EditDocument& d, float&) { d.normalImage.clear(); }},
        {"no picture", [](EditDocument& d, float&) { d.sourceImage.clear(); }},
        {"zero roughness", [](EditDocument& d, float&) { d.brdfModel.BRDF_RMS = 0.0f; }},
        {"gain not a number", [](EditDocument& d, float&) { d.brdfModel.BRDF_GAIN_G = NAN; }},
        {"viewer on the picture", [](EditDocument&, float& v) { v = 0.0f; }},
        {"viewer distance not a number", [](EditDocument&, float& v) { v = NAN; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto doc = makeScene();
        randomLights(doc->brdfModel, 2);
        // The old result has a size unlike the scene and marked pixels. A resize, a new allocation
        // or an overwrite during a refused call would each be seen.
        doc->brdfImage.resize(3, 2);
        doc->brdfImage[4] = ColorF{{1, 2, 3}};
        doc->brdfDisplay.resize(3, 2);
        doc->brdfDisplay[1][0] = 99;
        const ColorF* image = doc->brdfImage.pixels();
        const ColorB* display = doc->brdfDisplay.pixels();
        // Starts as true so that the refusal has to clear it: the old picture stays in memory but
        // no longer counts as a finished render.
        doc->DO_BRDF = true;
        float distance = 600.0f;
        k.spoil(*doc, distance);
        EXPECT_FALSE(doc->renderBrdf(distance));
        EXPECT_FALSE(doc->DO_BRDF);
        EXPECT_EQ(doc->brdfImage.pixels(), image);
        EXPECT_EQ(doc->brdfImage.width, 3);
        EXPECT_EQ(doc->brdfImage[4][1], 2.0f);
        EXPECT_EQ(doc->brdfDisplay.pixels(), display);
        EXPECT_EQ(doc->brdfDisplay[1][0], 99);
    }
}

// ---------------------------------------------------------------- oracle

// The render written out step by step in one thread.
ColorImage oracleRender(const EditDocument& doc, float d) {
    const BrdfModel& m = doc.brdfModel;
    // The product is formed in double and rounded to float once. This and the other casts below
    // matter, because the render at level 0 must match this function bit for bit.
    const float kd = float(m.BRDF_RHOD * 0.3183098861837907);
    const float ks = float(m.BRDF_RHOS / (m.BRDF_RMS * 12.566370614359172));
    const int W = doc.sourceImage.width, H = doc.sourceImage.height;
    ColorImage out(W, H);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            if (doc.matte.at(j, i)[2] == 0) {
                out.at(j, i) = doc.sourceImage.at(j, i);
                continue;
            }
            Vec3 V{float(j - m.probeCenterX), float(i - m.probeCenterY), d};
            const ColorF& np = doc.normalImage.at(j, i);
            Vec3 N{np[2], np[1], np[0]};
            // The cross product uses the raw vectors, before either is normalized. Swapping the
            // steps would alter the rounding and break the bitwise comparison.
            Vec3 T = cross(N, V);
            const bool axis = T.x != 0.0f || T.y != 0.0f || T.z != 0.0f;
            N = normalize(N);
            V = normalize(V);
            Mat3 M;
            // Without an axis the identity stays in place, so view and light vectors pass through
            // unturned.
            M.m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            if (axis) {
                T = normalize(T);
                // The rotation angle in radians is the dot product itself, not its arc cosine. The
                // oracle must keep this to agree with the render.
                M = rotationAboutAxis(dot(N, V), T);
            }
            const Vec3 Vr = transform(M, V);
            const float cosR = Vr.z;
            ColorF px;
            for (int l = 0; l < lightSampleCount; ++l) {
                const Vec3 Lr = transform(M, m.lightDirections[std::size_t(l)]);
                const float cosI = Lr.z;
                // Rounding can lift a cosine slightly above 1, for which acos would return NaN;
                // the clamp prevents that.
                const float thetaI = float(std::acos(std::clamp(double(cosI), -1.0, 1.0)));
                // Written as a negated comparison so that a NaN cosine, as from a NaN normal, is
                // skipped as well.
                if (!(cosI > 0.0f)) continue;
                double s = 0.0;
                // cosI is positive here, so the sign is that of cosR. With the viewer below the
                // horizon the light keeps only its diffuse part.
                if (double(cosR) * double(cosI) > 0.0) {
                    const Vec3 Hv = normalizedSum(Vr, Lr);
                    const float thetaH = float(std::acos(std::clamp(double(Hv.z), -1.0, 1.0)));
                    s = double(ks) * std::exp(-(std::tan(double(thetaH)) * std::tan(double(thetaH))) / double(m.BRDF_RMS)) /
                        std::sqrt(double(cosR) * double(cosI));
                }
                const double w = std::sin(double(thetaI)) * double(cosI);
                const float fR = float(w * (double(kd) * double(m.BRDF_GAIN_R) + s));
                const float fG = float(w * (double(kd) * double(m.BRDF_GAIN_G) + s));
                const float fB = float(w * (double(kd) * double(m.BRDF_GAIN_B) + s));
                const ColorF& lc = m.lightColors[std::size_t(l)];
                // The sum is rounded to float after each light, so the result depends on the order
                // of the lights and they must be visited from 0 upwards.
                px[2] = float(px[2] + double(fR) * lc[2]);
                px[1] = float(px[1] + double(fG) * lc[1]);
                px[0] = float(px[0] + double(fB) * lc[0]);
            }
            out.at(j, i) = px;
        }
    return out;
}

// Distance in representable floats; 0 for equal bits.
std::int64_t ulpDistance(float a, float b) {
    std::int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    // Float bits are sign and magnitude, so negative values are mirrored to make the integers run
    // in numeric order. Both zeros map to 0, and the smallest negative and positive floats are
    // then 2 apart. The 64-bit type keeps the difference from overflowing.
    const std::int64_t la = ia < 0 ? std::int64_t(INT32_MIN) - ia : ia;
    const std::int64_t lb = ib < 0 ? std::int64_t(INT32_MIN) - ib : ib;
    return la > lb ? la - lb : lb - la;
}

TEST(BrdfRender, EveryPathAndThreadCountMatchesTheOracle) {
    // Odd width, so every lane group has a tail; the object also runs along
    // the left border and the bottom row.
    auto doc = makeScene(97, 61);
    std::mt19937 rng(3);
    // With both parts within 0.6, x * x + y * y is at most 0.72, so the square root below stays
    // real.
    std::uniform_real_distribution<float> u(-0.6f, 0.6f);
    for (int i = 0; i < 61; ++i)
        for (int j = 0; j < 97; ++j)
            if (j == 0 || i == 60) {
                doc->matte.at(j, i)[2] = 255;
                const float x = u(rng), y = u(rng);
                doc->normalImage.at(j, i) = ColorF{{std::sqrt(1.0f - x * x - y * y), y, x}};
            }
    randomLights(doc->brdfModel, 21);
    doc->brdfModel.setReflectance(0.31f, 0.12f, 0.05f);
    doc->brdfModel.setGains(0.9f, 0.4f, 0.6f);
    // This pixel lies inside the object, so a normal without direction is met in the middle of
    // ordinary ones.
    doc->normalImage.at(60, 40) = ColorF{};
    const ColorImage want = oracleRender(*doc, 450.0f);
    // Runs from the plain path up to the highest level this machine reports, so what is covered
    // depends on the processor.
    for (int level = 0; level <= int(detectedSimdLevel()); ++level) {
        setSimdLevel(SimdLevel(level));
        for (const int threads : {1, 2, 0}) {
            SCOPED_TRACE(std::string(simdLevelName(SimdLevel(level))) + " threads " + std::to_string(threads));
            setThreadLimit(threads);
            // Drops the previous result, so a render that wrote nothing could not pass on old
            // pixels.
            doc->brdfImage.clear();
            ASSERT_TRUE(doc->renderBrdf(450.0f));
            if (level == 0) {
                EXPECT_TRUE(sameBits(doc->brdfImage, want));
                continue;
            }
            // The vector arc cosine and friends are within 1 ulp in double, so
            // a float result may move by 1 ulp where a rounding is a near tie.
            std::int64_t worst = 0;
            for (std::size_t p = 0; p < want.size(); ++p)
                for (int e = 0; e < 3; ++e)
                    worst = std::max(worst, ulpDistance(doc->brdfImage[p][e], want[p][e]));
            EXPECT_LE(worst, 1);
        }
    }
    // Both settings outlast this test, so they are put back for the tests that run after it.
    setThreadLimit(0);
    setSimdLevel(SimdLevel::Avx512);
}

TEST(BrdfRender, DisplayIsTheToneMappedRender) {
    auto doc = makeScene();
    randomLights(doc->brdfModel, 4);
    ASSERT_TRUE(doc->renderBrdf(600));
    doc->renderBrdfDisplay();
    // Repeats the display path by hand: tone mapping with 0.36 and 3.0, then conversion to bytes.
    // A change of either constant in renderBrdfDisplay has to be made here too.
    ColorImage mapped;
    doc->toneMapPreview(doc->brdfImage, mapped, 0.36f, 3.0f);
    const ByteImage want = toByteImage(mapped);
    ASSERT_TRUE(doc->brdfDisplay.sameSize(want));
    EXPECT_EQ(std::memcmp(doc->brdfDisplay.pixels(), want.pixels(), want.size() * sizeof(ColorB)), 0);
}

}  // namespace
