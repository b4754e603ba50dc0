#pragma once
// Lookup positions and bilinear sampling shared by the two re-texturing modes.

#include <cmath>
#include <cstdint>

#include "core/image.h"

struct TexCoord {
    float u = 0.0f;
    float v = 0.0f;
};

using TexCoordImage = Image<TexCoord>;

// Where object pixel (row, column) looks up a target of targetWidth x
// targetHeight: the pixel's own position moved by scalarS times its gradients
// (element 2 across, element 1 down), times scale, tiled over the target. The
// last unit interval of each axis is clamped rather than blended across the seam.
struct TexCoordMap {
    float scalarS = 0.0f;
    float scale = 1.0f;
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;

    static float wrap(float dividend, std::int32_t size) {
        float t = float(std::fmod(double(dividend), double(size)));
        if (t < 0.0f) t += float(size);
        const float last = float(size - 1);
        if (t > last) t = last;
        else if (!(t >= 0.0f)) t = 0.0f;  // an infinite or undefined gradient
        return t;
    }

    TexCoord operator()(const ColorF& gradient, std::int32_t row, std::int32_t column) const {
        TexCoord tc;
        tc.u = wrap((scalarS * gradient[2] + float(column)) * scale, targetWidth);
        tc.v = wrap((scalarS * gradient[1] + float(row)) * scale, targetHeight);
        return tc;
    }
};

// Fills coords (resized to the matte's size, zero outside the object) for every
// pixel inside the matte. gradients must have the matte's size and the target a
// non-zero size.
void computeTexCoords(const ByteImage& matte, const ColorImage& gradients, float scalarS,
                      std::int32_t targetWidth, std::int32_t targetHeight, float scale,
                      TexCoordImage& coords);

// Bilinear lookup at (x, y), x and y at least 0; the last row and column are
// not blended with anything beyond them.
ColorF sampleBilinear(const ColorImage& target, double x, double y);
