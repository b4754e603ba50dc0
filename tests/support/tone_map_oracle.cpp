/*
 * Tone maps a picture in two ways: the preview sends each pixel's scaled luminance through one
 * curve, while the full operator sends only a smoothed base through it and multiplies the local
 * detail back. Both take the exposure scale and white term from common and finish in colour, which
 * turns display luminance into gamma-coded channels. The casts to float fix where rounding happens
 * and are part of the result.
 */
#include "support/tone_map_oracle.h"

#include <cmath>

namespace oracle {
namespace {

// For l = 0.36 and u = 1/9, l1 is about 0.265 and the result about 0.215. As l grows, l1 nears 1
// and the result nears (1 + u) / 2.
float curve(float l, float u) {
    const float l1 = float(double(l) / (double(l) + 1.0));
    return float(double(l1) * (1.0 + double(u) * double(l1)) / (1.0 + double(l1)));
}

void colour(const ColorImage& in, const GrayImage& ld, ColorImage& out) {
    const float eps = 1e-6f;
    const double gamma = double(1.0f / 2.2f);
    out = ColorImage(in.width, in.height);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float lw = luminanceOf(in[i]);
        const double r = double(ld[i]) / (double(lw) + double(eps));
        for (int c = 2; c >= 0; --c) {
            double v = r * double(in[i][c]);
            // NaN fails both comparisons and is sent to 1 by the explicit test; clamping has to
            // come before the power.
            if (v <= 0.0) v = 0.0;
            else if (v >= 1.0 || std::isnan(v)) v = 1.0;
            out[i][c] = float(std::pow(double(float(v)), gamma));
        }
    }
}

struct Common {
    GrayImage ell;
    float a = 0, u = 0;
};

Common common(const ColorImage& in, float key, float white) {
    Common c;
    const float eps = 1e-6f;
    const float inv = float(1.0 / std::log(10.0));
    c.ell = GrayImage(in.width, in.height);
    double s = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        c.ell[i] = float(std::log(double(luminanceOf(in[i]) + eps)) * double(inv));
        s += c.ell[i];
    }
    const double n = double(in.size());
    // This is the geometric mean of the luminances. Scaling by key over it brings a uniform
    // picture of moderate level to about the key.
    const double lavg = std::pow(10.0, double(float(s)) / n);
    c.a = float(double(key) * (1.0 / lavg));
    c.u = float(1.0 / double(white * white));
    return c;
}

}  // namespace

ToneMapResult toneMapPreview(const ColorImage& in, float key, float white) {
    ToneMapResult r;
    // Returning early keeps common from dividing by a pixel count of zero.
    if (in.empty()) return r;
    const Common c = common(in, key, white);
    r.displayLuminance = GrayImage(in.width, in.height);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float l = float(double(c.a) * double(luminanceOf(in[i])));
        r.displayLuminance[i] = curve(l, c.u);
    }
    colour(in, r.displayLuminance, r.out);
    return r;
}

ToneMapResult toneMapFull(const ColorImage& in, float key, float white) {
    ToneMapResult r;
    if (in.empty()) return r;
    const Common c = common(in, key, white);
    const GrayImage k = gaussianKernel2D(5.0f);
    const int W = in.width, H = in.height;
    r.displayLuminance = GrayImage(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float wv = 0.0f, ws = 0.0f;
            // The window is 27 by 27 to match the kernel indexing below. Taps are added row by row
            // with each sum rounded to float, so their order matters.
            for (int dy = -13; dy <= 13; ++dy)
                for (int dx = -13; dx <= 13; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
                    const float d = float(std::fabs(double(c.ell.at(nx, ny)) - double(c.ell.at(x, y))));
                    const double q = double(float(d / 0.4f));
                    // Neighbours whose logs differ much get almost no weight, so the base does not
                    // blur across strong edges: a difference of 0.4 gives exp(-0.5), about 0.61,
                    // before the spatial weight.
                    const double w = std::exp(-0.5 * q * q) * double(k.at(dx + 13, dy + 13));
                    wv = float(double(wv) + w * double(c.ell.at(nx, ny)));
                    ws = float(double(ws) + w);
                }
            const float base = ws == 0.0f ? wv : wv / ws;
            const float detail = c.ell.at(x, y) - base;
            const float b10 = float(std::pow(10.0, double(base)));
            const float ld = curve(float(double(c.a) * double(b10)), c.u);
            // The detail bypasses the curve, so local contrast survives the compression of the
            // base.
            r.displayLuminance.at(x, y) = float(std::pow(10.0, double(detail))) * ld;
        }
    colour(in, r.displayLuminance, r.out);
    return r;
}

}  // namespace oracle
