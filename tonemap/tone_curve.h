#pragma once
// Pieces shared by both tone-mapping operators.

#include <cmath>

#include "core/image.h"

namespace tonecurve {

inline constexpr float kEpsilon = 1e-6f;
// 1/2.2 evaluated in single precision.
inline constexpr double kGamma = double(1.0f / 2.2f);

inline float invLn10() { return float(1.0 / std::log(10.0)); }

inline float logLuminance(float lw, float invLn10f) {
    return float(std::log(double(lw + kEpsilon)) * double(invLn10f));
}

// The photographic curve: simple mapping, then the white-point formula on its output.
inline float curve(float l, float u) {
    const float l1 = float(double(l) / (double(l) + 1.0));
    return float(double(l1) * (1.0 + double(u) * double(l1)) / (1.0 + double(l1)));
}

// Display luminance ld for a pixel of world luminance lw: scale, clamp, gamma.
inline void colourStep(const ColorF& in, float lw, float ld, ColorF& out) {
    const double r = double(ld) / (double(lw) + double(kEpsilon));
    for (int c = 2; c >= 0; --c) {
        const double v = r * double(in[c]);
        float stored;
        if (v <= 0.0) stored = 0.0f;
        else if (!(v < 1.0)) stored = 1.0f;  // also not a number
        else stored = float(v);
        out[c] = float(std::pow(double(stored), kGamma));
    }
}

}  // namespace tonecurve
