#pragma once
// The gloss stage's per-pixel work: the luminance curve of the object's
// bright pixels, and each object pixel's colour rescaled to its new level.

#include <cmath>

#include "core/image.h"

// L' = offset + scale q^beta for the levels above the knee, L' = L below it.
struct GlossCurve {
    bool gross = true;
    float peak = 0.0f;  // P
    float top = 0.0f;   // M
    float lmin = 0.0f;
    float alpha = 0.0f;
    float beta = 0.0f;

    // Gross mode maps (P, M] onto (P, Lmin]; the peak itself stays where it is.
    bool remaps(float l) const { return gross ? l > peak : l > lmin; }
    // The power's base, in single precision as the stage forms it.
    float base(float l) const { return gross ? (l - peak) / (top - peak) : alpha * (l - lmin) / (top - lmin); }
    double offset() const { return gross ? double(peak) : double(lmin); }
    double scale() const { return gross ? double(lmin - peak) : double(top - lmin); }
};

// One pixel of the remap, with the library's pow.
inline void remapPixel(const GlossCurve& c, const ColorF& source, float l, bool inside, float& remapped,
                       ColorF& edited) {
    if (!inside) {
        edited = source;
        return;
    }
    const float lp = c.remaps(l) ? float(c.offset() + c.scale() * std::pow(double(c.base(l)), double(c.beta))) : l;
    remapped = lp;
    const float factor = lp / (l + 1.0e-7f);
    for (int e = 0; e < 3; ++e) edited[e] = source[e] * factor;
}

// For every pixel inside the matte: remapped = L', edited = source x L' / (L +
// 1e-7); every other pixel of edited is the source's, and remapped keeps what
// it held there. All images are the source's size.
void remapGloss(const GlossCurve& curve, const ColorImage& source, const GrayImage& luminance, const ByteImage& matte,
                GrayImage& remapped, ColorImage& edited);
