/*
 * Tests how DepthEstimator turns a depth map into gradients and those into normals. reshape is
 * checked alone first: each pass maps a magnitude y to 0.5 + 4 * (y - 0.5)^3 and keeps the sign.
 * The gradient tests place a depth map in the estimator with setDepth, call computeGradients and
 * look at element 2 for horizontal and element 1 for vertical differences. computeNormals then
 * builds unit vectors from such gradients, with element 0 facing the viewer. Both calls take the
 * matte, and pixels outside it get fixed values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "shape/depth_estimator.h"

namespace {

// Draws a matte from text, one string per row, with '#' marking the object in channel 2. The width
// comes from the first row, so there must be at least one row and none may be shorter than the
// first.
ByteImage matteFrom(const std::vector<std::string>& rows) {
    ByteImage m(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (rows[std::size_t(y)][std::size_t(x)] == '#') m.at(x, y) = ColorB{{0, 0, 9}};
    return m;
}

// Depth as given inside the matte, 0 outside (as the estimator leaves it).
void setDepth(DepthEstimator& est, const ByteImage& matte, const std::vector<float>& values) {
    est.depth = std::make_unique<GrayImage>(matte.width, matte.height);
    for (std::size_t i = 0; i < matte.size(); ++i) (*est.depth)[i] = matte[i][2] ? values[i] : 0.0f;
}

}  // namespace

TEST(Reshape, FixedPointsBoostAndSign) {
    DepthEstimator est;
    est.reshapeIterations = 1;
    // 0, 0.5 and 1 are fixed points and must come back exactly. For 0.1 one pass gives 0.5 + 4 *
    // (-0.4)^3 = 0.5 - 0.256 = 0.244, and 0.9 mirrors it to 0.756.
    const struct {
        float in, out, tol;
    } cases[] = {
        {0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.0f},    {1.0f, 1.0f, 0.0f},      {0.1f, 0.244f, 1e-6f},
        {0.9f, 0.756f, 1e-6f}, {-0.1f, -0.244f, 1e-6f}, {-1.0f, -1.0f, 0.0f}, {-0.9f, -0.756f, 1e-6f},
    };
    for (const auto& c : cases) EXPECT_NEAR(est.reshape(c.in), c.out, c.tol) << c.in;

    // A count of zero or below means no pass at all, so the input comes back bit for bit.
    for (int passes : {0, -2}) {
        est.reshapeIterations = passes;
        for (float x : {0.37f, -0.8f, 0.0f, 1.0f}) EXPECT_EQ(est.reshape(x), x) << passes;
    }

    // Every pass moves magnitudes strictly between 0 and 1 toward 0.5.
    est.reshapeIterations = 3;
    EXPECT_EQ(est.reshape(1.0f), 1.0f);
    EXPECT_EQ(est.reshape(-0.5f), -0.5f);
    // Starting at 0.1, three passes give about 0.244, 0.433 and 0.499. The value approaches 0.5
    // from its own side, which is why 0.9 must end between 0.5 and 0.756.
    double y = 0.1;
    for (int i = 0; i < 3; ++i) y = 0.5 + 4.0 * std::pow(y - 0.5, 3.0);
    EXPECT_NEAR(est.reshape(0.1f), y, 1e-6);
    EXPECT_NEAR(est.reshape(-0.1f), -y, 1e-6);
    EXPECT_GT(est.reshape(0.9f), 0.5f);
    EXPECT_LT(est.reshape(0.9f), 0.756f);
}

// Tiny slopes only triple each pass and take about a hundred passes to
// settle; with a huge count from a project file they once ran every pass.
TEST(Reshape, TinySlopesSettleAndHugeCountsEndAtOnce) {
    DepthEstimator est;
    for (float x : {std::numeric_limits<float>::denorm_min(), 1e-30f, -1e-12f}) {
        float y = std::fabs(x);
        // The same cubic multiplied out. In float, 1e-30 - 0.5 rounds to -0.5, so the form around
        // 0.5 would return 0 and lose the slope. The exact comparison below also depends on this
        // form.
        for (int i = 0; i < 600; ++i) y = 3.0f * y - 6.0f * y * y + 4.0f * y * y * y;
        est.reshapeIterations = 600;
        EXPECT_EQ(est.reshape(x), x < 0.0f ? -y : y) << x;
        // By 600 passes the value has settled, so the largest count must give the same result, and
        // it must stop early to finish quickly.
        est.reshapeIterations = std::numeric_limits<std::int32_t>::max();
        EXPECT_EQ(est.reshape(x), x < 0.0f ? -y : y) << x;
    }
}

TEST(Gradients, ZeroPassesGiveForwardDifferencesAndEdgeDrops) {
    // Rows: the object reaches the last column and the last row.
    const ByteImage matte = matteFrom({
        ".....",
        ".####",
        ".###.",
        ".####",
    });
    std::vector<float> d(20);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = 1.0f + 0.25f * float(i % 5) + 0.125f * float(i / 5) * float(i / 5);
    DepthEstimator est;
    est.reshapeIterations = 0;
    setDepth(est, matte, d);
    ColorImage grad(5, 4);
    // The image is filled beforehand so that a pixel the method skips, inside or outside the
    // matte, is noticed.
    for (std::size_t i = 0; i < grad.size(); ++i) grad[i] = ColorF{{7.0f, 7.0f, 7.0f}};  // stale values
    est.computeGradients(grad, matte);
    const GrayImage& D = *est.depth;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const ColorF g = grad.at(x, y);
            EXPECT_EQ(g[0], 0.0f);
            // Outside pixels get zero even when a neighbour has depth, as (0,1) does with the
            // object to its right.
            if (!matte.at(x, y)[2]) {
                EXPECT_EQ(g[1], 0.0f);
                EXPECT_EQ(g[2], 0.0f);
                continue;
            }
            // Depth is 0 outside the matte, so the plain difference also covers the object's edge.
            // At (3,2) the depth is 1 + 0.75 + 0.5 = 2.25 and the result is -2.25.
            const float gx = x == 4 ? 0.0f : D.at(x + 1, y) - D.at(x, y);
            const float gy = y == 3 ? 0.0f : D.at(x, y + 1) - D.at(x, y);
            EXPECT_NEAR(g[2], gx, 1e-6f) << x << "," << y;
            EXPECT_NEAR(g[1], gy, 1e-6f) << x << "," << y;
        }
    // Right neighbour outside the matte: the whole drop to 0.
    EXPECT_NEAR(grad.at(3, 2)[2], -D.at(3, 2), 1e-6f);
    // Last column and last row have no neighbour beyond the picture.
    EXPECT_EQ(grad.at(4, 1)[2], 0.0f);
    EXPECT_EQ(grad.at(2, 3)[1], 0.0f);
}

TEST(Gradients, LargestMagnitudeKeptExactlyOthersDrawnTowardHalfOfIt) {
    const ByteImage matte = matteFrom({"####.", "####.", "....."});
    std::vector<float> d = {1.0f, 1.1f, 1.3f, 1.7f, 0.0f, 1.0f, 1.05f, 1.2f, 1.3f, 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int passes : {1, 3, 6}) {
        DepthEstimator est;
        est.reshapeIterations = passes;
        setDepth(est, matte, d);
        ColorImage grad(5, 3);
        est.computeGradients(grad, matte);
        // Largest horizontal: the drop from 1.7 to 0; largest vertical: 1.7 to 0.
        EXPECT_EQ(grad.at(3, 0)[2], 0.0f - 1.7f) << passes;
        // The largest vertical magnitude is 1.3, at (3,1), where the row below is outside.
        // Relative to its component's maximum it is 1, a fixed point of the reshape, so it must
        // survive exactly.
        EXPECT_EQ(grad.at(3, 1)[1], 0.0f - 1.3f) << passes;
        const float maxY = 1.3f;
        // gy at (3,0) = 1.3 - 1.7 = -0.4: magnitude moves toward maxY / 2.
        const float raw = std::fabs(1.3f - 1.7f);
        // 0.4 / 1.3 is about 0.308. One pass lifts that to about 0.472, or 0.613 after scaling
        // back, and further passes approach 0.65 from below.
        const float shaped = std::fabs(grad.at(3, 0)[1]);
        EXPECT_LT(grad.at(3, 0)[1], 0.0f);
        EXPECT_GT(shaped, raw);
        EXPECT_LE(shaped, maxY / 2.0f * (1.0f + 1e-6f));  // float rounding at convergence
    }
}

TEST(Gradients, ZeroMaximumLeavesComponentZero) {
    // Flat rows that span the width: no horizontal difference anywhere.
    const ByteImage matte = matteFrom({"....", "####", "####"});
    DepthEstimator est;
    est.reshapeIterations = 3;
    // With constant depth and an object that reaches both sides and the last row, the vertical
    // differences are all zero too. Dividing by either maximum would give 0 / 0, which the NaN
    // check would catch in the normals.
    setDepth(est, matte, std::vector<float>(12, 2.0f));
    ColorImage grad(4, 3);
    ColorImage normal(4, 3);
    est.computeGradients(grad, matte);
    est.computeNormals(grad, normal, matte);
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(grad.at(x, y)[2], 0.0f);
            EXPECT_FALSE(std::isnan(normal.at(x, y)[0]));
        }
        EXPECT_EQ(grad.at(x, 1)[1], 0.0f);
        EXPECT_EQ(grad.at(x, 2)[1], 0.0f);  // last row
        // Flat inside: the same normal as outside.
        EXPECT_EQ(normal.at(x, 1)[0], 1.0f);
        EXPECT_EQ(normal.at(x, 1)[1], 0.0f);
        EXPECT_EQ(normal.at(x, 1)[2], 0.0f);
    }
}

TEST(Normals, UnitLengthFacingViewerWithCrossedElements) {
    const ByteImage matte = matteFrom({"###.", "##.#"});
    ColorImage grad(4, 2);
    // The last pair squares to 1e40, beyond the range of float, so the length cannot be formed
    // from plain float squares. Indices 3 and 6 lie outside the matte and carry gradients that
    // must be ignored.
    const float gx[] = {0.5f, -2.0f, 0.0f, 9.0f, 30.0f, -0.25f, 1.0f, 1e20f};
    const float gy[] = {0.0f, 1.5f, -3.0f, 9.0f, -40.0f, 0.75f, 1.0f, -1e20f};
    // Element 0 holds 123 to show that it has no influence on the normal.
    for (std::size_t i = 0; i < grad.size(); ++i) grad[i] = ColorF{{123.0f, gy[i], gx[i]}};
    ColorImage normal(4, 2);
    DepthEstimator est;
    est.computeNormals(grad, normal, matte);
    for (std::size_t i = 0; i < grad.size(); ++i) {
        const ColorF n = normal[i];
        if (!matte[i][2]) {
            EXPECT_EQ(n[0], 1.0f);
            EXPECT_EQ(n[1], 0.0f);
            EXPECT_EQ(n[2], 0.0f);
            continue;
        }
        // The expected normal is (1, -gx, -gy) / len. For gx = -2 and gy = 1.5, len = sqrt(7.25),
        // about 2.693, which gives roughly (0.371, 0.743, -0.557).
        const double len = std::sqrt(1.0 + double(gx[i]) * gx[i] + double(gy[i]) * gy[i]);
        EXPECT_GT(n[0], 0.0f) << i;
        EXPECT_NEAR(n[0], 1.0 / len, 1e-6) << i;
        EXPECT_NEAR(n[1], -gx[i] / len, 1e-6) << i;  // from gradient element 2
        EXPECT_NEAR(n[2], -gy[i] / len, 1e-6) << i;  // from gradient element 1
        EXPECT_NEAR(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2], 1.0, 1e-6) << i;
    }
}
