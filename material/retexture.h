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
void computeTexCoords(const ByteImage& matte, const ColorImage& gradients, const TexCoordMap& map,
                      TexCoordImage& coords);

// Bilinear lookup at (x, y), x and y at least 0; the last row and column are
// not blended with anything beyond them.
ColorF sampleBilinear(const ColorImage& target, double x, double y);

// The object's shape as both modes read it: gradients of the matte's size.
struct RetextureShape {
    const ByteImage& matte;
    const ColorImage& gradients;
};

// What the settings make of a lookup: the gradients' displacement and the
// lookup's scale, the part of the underlying picture kept, and the weight of
// what is looked up, per element (blue, green, red).
struct RetextureLook {
    float scalarS = 0.0f;
    float scale = 1.0f;
    float keep = 0.0f;
    float weight[3] = {0.0f, 0.0f, 0.0f};
    bool blackGlass = false;  // darken the glass by a power of 1.2
};

// Transparency: out (resized to the source's) holds the source outside the
// object and keep x source + weight x background inside it, the background
// displaced through the gradients; then, with blackGlass, the object's
// elements powered down; then the source again under highlights when given.
// Every picture but the background has the source's size.
void composeGlass(const ColorImage& source, const RetextureShape& shape, const ColorImage& background,
                  const ByteImage* highlights, const RetextureLook& look, ColorImage& out);

// External texture: mapped holds the tone-mapped source and
// displayLuminance its display luminance, both of the matte's size. Each
// object pixel becomes weight x texel x Ld + keep x mapped, clamped to [0, 1].
void wrapTexture(const RetextureShape& shape, const GrayImage& displayLuminance, const ColorImage& texture,
                 const RetextureLook& look, ColorImage& mapped);
