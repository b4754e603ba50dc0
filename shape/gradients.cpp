#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/parallel.h"
#include "shape/depth_estimator.h"

namespace {
inline bool inMatte(const ColorB& m) { return m[2] != 0; }
inline float reshapePass(float y) { return 3.0f * y - 6.0f * y * y + 4.0f * y * y * y; }
inline bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
}  // namespace

float DepthEstimator::reshape(float x) const {
    float y = std::fabs(x);
    // 0.5 + 4 (y - 0.5)^3: small slopes are raised, the largest keeps its size.
    // A count from a project file can be huge. The passes settle on a fixed
    // value or a short cycle (NaN past 1) within a couple of hundred steps,
    // the slowest being the smallest values, which only triple each pass
    // (about a hundred passes from the least subnormal up to 1); once a
    // cycle shows, the remaining passes are skipped by its period: the
    // result is the one every single pass would give.
    constexpr std::int32_t kSettle = 256, kLongestCycle = 8;
    const std::int32_t passes = reshapeIterations;
    std::int32_t pass = 0;
    for (; pass < passes && pass < kSettle; ++pass) y = reshapePass(y);
    if (pass < passes) {
        float cycle[kLongestCycle + 1];
        cycle[0] = y;
        for (std::int32_t p = 1; p <= kLongestCycle; ++p) {
            cycle[p] = reshapePass(cycle[p - 1]);
            if (sameValue(cycle[p], cycle[0])) {
                y = cycle[(passes - pass) % p];
                pass = passes;
                break;
            }
        }
        for (; pass < passes; ++pass) y = reshapePass(y);
    }
    return x < 0.0f ? -y : y;
}

void DepthEstimator::computeGradients(ColorImage& gradientImage, const ByteImage& matte) {
    if (!depth || !depth->sameSize(matte) || !gradientImage.sameSize(matte)) return;
    const int w = matte.width, h = matte.height;
    const float* d = depth->pixels();
    const ColorB* m = matte.pixels();
    ColorF* g = gradientImage.pixels();

    // Forward differences; past the last column or row there is no
    // neighbour and the difference is 0. Maxima are per row first: a maximum
    // does not depend on the order it is taken in.
    std::vector<float> rowMaxX(std::size_t(std::max(h, 0)), 0.0f), rowMaxY(rowMaxX);
    parallelRows(h, [&](std::int32_t y) {
        const std::size_t row = std::size_t(y) * std::size_t(w);
        float maxX = 0.0f, maxY = 0.0f;
        for (int x = 0; x < w; ++x) {
            const std::size_t i = row + std::size_t(x);
            ColorF& px = g[i];
            px[0] = 0.0f;
            if (!inMatte(m[i])) {
                px[1] = 0.0f;
                px[2] = 0.0f;
                continue;
            }
            const float gx = x + 1 < w ? d[i + 1] - d[i] : 0.0f;
            const float gy = y + 1 < h ? d[i + std::size_t(w)] - d[i] : 0.0f;
            px[2] = gx;
            px[1] = gy;
            maxX = std::max(maxX, std::fabs(gx));
            maxY = std::max(maxY, std::fabs(gy));
        }
        rowMaxX[std::size_t(y)] = maxX;
        rowMaxY[std::size_t(y)] = maxY;
    });
    float maxX = 0.0f, maxY = 0.0f;
    for (int y = 0; y < h; ++y) {
        maxX = std::max(maxX, rowMaxX[std::size_t(y)]);
        maxY = std::max(maxY, rowMaxY[std::size_t(y)]);
    }

    // A zero maximum means every difference of that component is 0 already.
    parallelRows(h, [&](std::int32_t y) {
        const std::size_t row = std::size_t(y) * std::size_t(w);
        for (std::size_t i = row; i < row + std::size_t(w); ++i) {
            if (!inMatte(m[i])) continue;
            ColorF& px = g[i];
            if (maxX > 0.0f) px[2] = maxX * reshape(px[2] / maxX);
            if (maxY > 0.0f) px[1] = maxY * reshape(px[1] / maxY);
        }
    });
}

void DepthEstimator::computeNormals(const ColorImage& gradientImage, ColorImage& normalImage,
                                    const ByteImage& matte) {
    if (!gradientImage.sameSize(matte) || !normalImage.sameSize(matte)) return;
    const int w = matte.width, h = matte.height;
    const ColorF* g = gradientImage.pixels();
    const ColorB* m = matte.pixels();
    ColorF* out = normalImage.pixels();
    // The length is taken in double so that steep gradients cannot overflow
    // their squares; every normal comes out unit length.
    parallelRows(h, [&](std::int32_t y) {
        const std::size_t row = std::size_t(y) * std::size_t(w);
        for (std::size_t i = row; i < row + std::size_t(w); ++i) {
            if (!inMatte(m[i])) {
                out[i] = ColorF{{1.0f, 0.0f, 0.0f}};
                continue;
            }
            const double e1 = -double(g[i][2]);
            const double e2 = -double(g[i][1]);
            const double inv = 1.0 / std::sqrt(1.0 + e1 * e1 + e2 * e2);
            out[i] = ColorF{{float(inv), float(e1 * inv), float(e2 * inv)}};
        }
    });
}
