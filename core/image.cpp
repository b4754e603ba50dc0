#include "core/image.h"

#include <cmath>

#include "core/parallel.h"

GrayImage luminance(const ColorImage& in) {
    GrayImage out(in.width, in.height);
    const ColorF* src = in.pixels();
    float* dst = out.pixels();
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) dst[i] = luminanceOf(src[i]);
    });
    return out;
}

ByteImage toByteImage(const ColorImage& in) {
    ByteImage out(in.width, in.height);
    const ColorF* src = in.pixels();
    ColorB* dst = out.pixels();
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i)
            for (int c = 0; c < 3; ++c) dst[i][c] = toByte(src[i][c]);
    });
    return out;
}

ColorImage toColorImage(const ByteImage& in) {
    ColorImage out(in.width, in.height);
    constexpr float kInv255 = 1.0f / 255.0f;
    const ColorB* src = in.pixels();
    ColorF* dst = out.pixels();
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i)
            for (int c = 0; c < 3; ++c) dst[i][c] = float(src[i][c]) * kInv255;
    });
    return out;
}

std::vector<float> gaussianKernel1D(float sigma) {
    if (sigma < 1e-9f) return {1.0f};
    const double product = double(2.6f) * double(sigma);
    // Round half away from zero, then at least one tap on each side.
    const long rounded = product > 0 ? long(product + 0.5) : long(product - 0.5);
    const int r = int(std::max<long>(1, rounded));
    std::vector<float> taps(std::size_t(2 * r + 1));
    taps[std::size_t(r)] = 1.0f;
    for (int i = 1; i <= r; ++i) {
        const double q = double(i) / double(sigma);
        const float w = float(std::exp(-0.5 * q * q));
        taps[std::size_t(r - i)] = w;
        taps[std::size_t(r + i)] = w;
    }
    return taps;
}

GrayImage gaussianKernel2D(float sigma) {
    const std::vector<float> k = gaussianKernel1D(sigma);
    const int n = int(k.size());
    GrayImage out(n, n);
    double sum = 0.0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float v = k[std::size_t(y)] * k[std::size_t(x)];
            out.at(x, y) = v;
            sum += v;
        }
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = float(out[i] / sum);
    return out;
}

double gaussianWeight(float d, float s) {
    const double q = double(float(d / s));
    return std::exp(-0.5 * q * q);
}
