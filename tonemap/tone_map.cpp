#include <cmath>
#include <vector>

#include "core/edit_document.h"
#include "core/parallel.h"
#include "tonemap/tone_curve.h"

namespace {

struct LogAverage {
    float scale;  // A
    float white;  // U
};

// Lw and its decimal log for every pixel; the log-sum runs in index order so
// the scale never depends on how the logs were spread over threads.
LogAverage logAverage(const ColorImage& in, GrayImage& lw, GrayImage& ell, float key, float white) {
    const std::int64_t n = std::int64_t(in.size());
    lw.resize(in.width, in.height);
    ell.resize(in.width, in.height);
    const float inv = tonecurve::invLn10();
    const ColorF* src = in.pixels();
    float* lwp = lw.pixels();
    float* lp = ell.pixels();
    parallelRange(n, [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) {
            lwp[i] = luminanceOf(src[i]);
            lp[i] = tonecurve::logLuminance(lwp[i], inv);
        }
    });
    double sum = 0.0;
    for (std::int64_t i = 0; i < n; ++i) sum += lp[i];
    const float s = float(sum);
    const double lavg = n > 0 ? std::pow(10.0, double(s) / double(n)) : 1.0;
    LogAverage avg;
    avg.scale = float(double(key) * (1.0 / lavg));
    avg.white = float(1.0 / double(white * white));
    return avg;
}

void colourPass(const ColorImage& in, const GrayImage& lw, const GrayImage& ld, ColorImage& out) {
    out.resize(in.width, in.height);
    const ColorF* src = in.pixels();
    const float* lwp = lw.pixels();
    const float* ldp = ld.pixels();
    ColorF* dst = out.pixels();
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) tonecurve::colourStep(src[i], lwp[i], ldp[i], dst[i]);
    });
}

}  // namespace

bool EditDocument::toneMap(const ColorImage& in, ColorImage& out, float key, float white) {
    return fullResolution ? toneMapFull(in, out, key, white) : toneMapPreview(in, out, key, white);
}

bool EditDocument::toneMapPreview(const ColorImage& in, ColorImage& out, float key, float white) {
    GrayImage lw, ell;
    const LogAverage avg = logAverage(in, lw, ell, key, white);
    displayLuminance.resize(in.width, in.height);
    const float* lwp = lw.pixels();
    float* ldp = displayLuminance.pixels();
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) {
            const float l = float(double(avg.scale) * double(lwp[i]));
            ldp[i] = tonecurve::curve(l, avg.white);
        }
    });
    colourPass(in, lw, displayLuminance, out);
    return true;
}

bool EditDocument::toneMapFull(const ColorImage& in, ColorImage& out, float key, float white) {
    GrayImage lw, ell;
    const LogAverage avg = logAverage(in, lw, ell, key, white);
    const GrayImage kernel = gaussianKernel2D(5.0f);
    const int h = kernel.width / 2;
    const std::int32_t W = in.width, H = in.height;
    GrayImage base(W, H), detail(W, H);
    const float sigmaR = 0.4f;
    fullRowsTotal.store(H);
    fullRowsDone.store(0);
    parallelRows(H, [&](std::int32_t y) {
        for (std::int32_t x = 0; x < W; ++x) {
            const float centre = ell.at(x, y);
            float wv = 0.0f, wsum = 0.0f;
            for (int dy = -h; dy <= h; ++dy) {
                const std::int32_t ny = y + dy;
                if (ny < 0 || ny >= H) continue;
                for (int dx = -h; dx <= h; ++dx) {
                    const std::int32_t nx = x + dx;
                    if (nx < 0 || nx >= W) continue;
                    const float v = ell.at(nx, ny);
                    const float d = std::fabs(v - centre);
                    const double w = gaussianWeight(d, sigmaR) * double(kernel.at(dx + h, dy + h));
                    wv = float(double(wv) + w * double(v));
                    wsum = float(double(wsum) + w);
                }
            }
            const float b = wsum == 0.0f ? wv : wv / wsum;
            detail.at(x, y) = centre - b;
            base.at(x, y) = float(std::pow(10.0, double(b)));
        }
        fullRowsDone.fetch_add(1, std::memory_order_relaxed);
    });
    displayLuminance.resize(W, H);
    const float* bp = base.pixels();
    float* dp = detail.pixels();
    float* ldp = displayLuminance.pixels();
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) {
            const float l = float(double(avg.scale) * double(bp[i]));
            const float c = tonecurve::curve(l, avg.white);
            const float d = float(std::pow(10.0, double(dp[i])));
            ldp[i] = d * c;
        }
    });
    colourPass(in, lw, displayLuminance, out);
    return true;
}
