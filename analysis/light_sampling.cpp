/*
 * Draws random light directions and reads a colour for each from the picture, by bilinear look-up.
 * The seeded overload resets the generator and hands over to the one that does the sampling, which
 * carries on from whatever state the generator is in. Directions and colours are parallel arrays:
 * entry i of both belongs to the same light.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "material/brdf_model.h"

namespace {

constexpr float kUnitFromRand = 3.0518509e-05f;  // 1/32767

}  // namespace

void BrdfModel::sampleLights(const ColorImage& picture, std::uint32_t seed) {
    random.seed(seed);
    sampleLights(picture);
}

void BrdfModel::sampleNewLights(const ColorImage& picture) { sampleLights(picture, clockSeed()); }

void BrdfModel::sampleLights(const ColorImage& picture) {
    if (picture.empty()) return;  // nothing to read: keep the previous lights
    // Taken before the first draw, so it is the state this set of lights starts from.
    LIGHT_SEED = random.state();
    const std::int32_t w = picture.width;
    const std::int32_t h = picture.height;

    lightDirections.resize(std::size_t(lightSampleCount));
    lightColors.resize(lightSampleCount, 1);

    probeCenterX = float(w) * 0.5f;
    probeCenterY = float(h) * 0.5f;
    probeRadius = std::min(probeCenterX, probeCenterY) - 1.0f;

    const ColorF* p = picture.pixels();
    auto pixel = [&](std::int32_t column, std::int32_t row) -> const ColorF& {
        return p[std::size_t(row) * std::size_t(w) + std::size_t(column)];
    };

    for (std::int32_t i = 0; i < lightSampleCount; ++i) {
        // A draw of 0 gives -1 and 32767 gives 1. Each light takes three draws in a fixed order,
        // so reordering them changes the lights a seed yields.
        const float x = (float(random.next()) * kUnitFromRand - 0.5f) * 2.0f;
        const float y = (float(random.next()) * kUnitFromRand - 0.5f) * 2.0f;
        const float u3 = float(random.next()) * kUnitFromRand;
        const float s = std::sqrt(x * x + y * y);
        // The third draw picks only the sign: s = 0.6 gives z = 0.4 or -0.4, and both read the
        // same pixel.
        const float z = u3 > 0.5f ? 1.0f - s : s - 1.0f;

        // The disc inscribed in the picture is read as a light probe.
        const float px = probeRadius * x + probeCenterX;
        const float py = probeRadius * y + probeCenterY;

        // Cannot be zero: s = 0 makes z either 1 or -1.
        const float length = std::sqrt(x * x + y * y + z * z);
        lightDirections[std::size_t(i)] = Vec3{x / length, y / length, z / length};

        // At x or y = 1 the look-up lands on the last column or row; its
        // neighbour (weight 0 there) is clamped instead of read past the edge.
        const float fpx = std::floor(px);
        const float fpy = std::floor(py);
        const float fx = px - fpx;
        const float fy = py - fpy;
        const std::int32_t ix = std::clamp(std::int32_t(fpx), 0, w - 1);
        const std::int32_t iy = std::clamp(std::int32_t(fpy), 0, h - 1);
        const std::int32_t ix1 = std::min(ix + 1, w - 1);
        const std::int32_t iy1 = std::min(iy + 1, h - 1);

        // The weights add up to 1: fx = 0.25, fy = 0.5 gives 0.375, 0.125, 0.375 and 0.125.
        const float w00 = (1.0f - fx) * (1.0f - fy);
        const float w10 = fx * (1.0f - fy);
        const float w01 = (1.0f - fx) * fy;
        const float w11 = fx * fy;
        const ColorF& p00 = pixel(ix, iy);
        const ColorF& p10 = pixel(ix1, iy);
        const ColorF& p01 = pixel(ix, iy1);
        const ColorF& p11 = pixel(ix1, iy1);
        ColorF& colour = lightColors[std::size_t(i)];
        for (int e = 0; e < 3; ++e) colour[e] = w00 * p00[e] + w10 * p10[e] + w01 * p01[e] + w11 * p11[e];
    }
}
