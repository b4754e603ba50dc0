#pragma once
// The light loop of the Ward shading for several neighbouring object pixels
// at once, one pixel per lane. Every lane forms its sums light after light in
// the order and precision of the one-pixel loop; the arc cosine, tangent,
// exponential and sine come from a vector library accurate to 1 ulp in double.

#include <cstddef>

#include "core/image.h"
#include "material/brdf_model.h"

// What one pixel brings to the light loop: its rotation and rotated viewer.
struct BrdfPixel {
    Mat3 m;
    Vec3 vr;  // rotated viewer; vr.z is cos theta_r
};

struct BrdfLights {
    const Vec3* dirs;
    const ColorF* colors;
    std::size_t count;
    double kdR, kdG, kdB;  // kd x gain, per channel
    double rms;            // BRDF_RMS
    double ks;
};

// Sums all lights for n pixels (n at most 8 for AVX-512, 4 for AVX2) into
// out[k] = (blue, green, red). Only called when the processor runs the
// instructions.
void shadeLightsAvx512(const BrdfLights& lights, const BrdfPixel* px, int n, ColorF* out);
void shadeLightsAvx2(const BrdfLights& lights, const BrdfPixel* px, int n, ColorF* out);
