#include "core/image.h"

#include <cmath>
#include <cstring>

#include "core/parallel.h"

namespace {
// Below this a single thread is as fast as waking the others.
constexpr std::size_t kParallelBytes = std::size_t(1) << 21;
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

template <typename Fn>
void overBlocks(std::size_t bytes, Fn&& fn) {
    if (bytes < kParallelBytes || omp_in_parallel()) {
        fn(std::size_t(0), bytes);
        return;
    }
    const std::int32_t blocks = std::int32_t((bytes + kBlockBytes - 1) / kBlockBytes);
    parallelRows(blocks, [&](std::int32_t b) {
        const std::size_t begin = std::size_t(b) * kBlockBytes;
        fn(begin, std::min(bytes, begin + kBlockBytes) - begin);
    });
}
}  // namespace

void zeroBytes(void* dst, std::size_t bytes) {
    auto* d = static_cast<unsigned char*>(dst);
    overBlocks(bytes, [&](std::size_t begin, std::size_t n) { std::memset(d + begin, 0, n); });
}

void copyBytes(void* dst, const void* src, std::size_t bytes) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    overBlocks(bytes, [&](std::size_t begin, std::size_t n) { std::memcpy(d + begin, s + begin, n); });
}

GrayImage luminance(const ColorImage& in) {
    GrayImage out = GrayImage::forOverwrite(in.width, in.height);
    const ColorF* src = in.pixels();
    float* dst = out.pixels();
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) dst[i] = luminanceOf(src[i]);
    });
    return out;
}

ByteImage toByteImage(const ColorImage& in) {
    ByteImage out = ByteImage::forOverwrite(in.width, in.height);
    const ColorF* src = in.pixels();
    ColorB* dst = out.pixels();
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i)
            for (int c = 0; c < 3; ++c) dst[i][c] = toByte(src[i][c]);
    });
    return out;
}

ColorImage toColorImage(const ByteImage& in) {
    ColorImage out = ColorImage::forOverwrite(in.width, in.height);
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
