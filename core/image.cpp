#include "core/image.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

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

void* allocatePixelBytes(std::size_t bytes) {
    void* p = ::operator new[](bytes);
    constexpr std::uintptr_t kHuge = std::uintptr_t(1) << 21;
    if (bytes >= 4 * kHuge) {
        const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
        // Advice only: where it is refused the pages are simply small.
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    return p;
}

void zeroBytes(void* dst, std::size_t bytes) {
    auto* d = static_cast<unsigned char*>(dst);
    overBlocks(bytes, [&](std::size_t begin, std::size_t n) { std::memset(d + begin, 0, n); });
}

void copyBytes(void* dst, const void* src, std::size_t bytes) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    overBlocks(bytes, [&](std::size_t begin, std::size_t n) { std::memcpy(d + begin, s + begin, n); });
}

// The conversions are plain loops over the flat channel arrays, built for
// several instruction sets so the compiler's vector code fits the processor;
// each value is computed by the same formula whichever version runs.
static_assert(sizeof(ColorF) == 3 * sizeof(float) && sizeof(ColorB) == 3);

namespace {

__attribute__((target_clones("avx512f", "avx2", "default")))
void luminanceSpan(const float* src, float* dst, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
        dst[i] = float(double(kLumRed) * src[3 * i + 2] + double(kLumGreen) * src[3 * i + 1] +
                       double(kLumBlue) * src[3 * i]);
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void toByteSpan(const float* src, std::uint8_t* dst, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
        float x = src[i];
        x = x > 1.0f ? 1.0f : x;
        x = x >= 0.0f ? x : 0.0f;  // below 0, or not a number
        dst[i] = std::uint8_t(int(double(x) * 255.0 + 0.5));
    }
}

__attribute__((target_clones("avx512f", "avx2", "default")))
void toColorSpan(const std::uint8_t* src, float* dst, std::int64_t n) {
    constexpr float kInv255 = 1.0f / 255.0f;
    for (std::int64_t i = 0; i < n; ++i) dst[i] = float(src[i]) * kInv255;
}

}  // namespace

GrayImage luminance(const ColorImage& in) {
    GrayImage out = GrayImage::forOverwrite(in.width, in.height);
    const float* src = in.empty() ? nullptr : in.pixels()[0].v;
    float* dst = out.pixels();
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        luminanceSpan(src + 3 * b, dst + b, e - b);
    });
    return out;
}

ByteImage toByteImage(const ColorImage& in) {
    ByteImage out = ByteImage::forOverwrite(in.width, in.height);
    const float* src = in.empty() ? nullptr : in.pixels()[0].v;
    std::uint8_t* dst = out.empty() ? nullptr : out.pixels()[0].v;
    parallelRange(std::int64_t(in.size()) * 3, [&](std::int64_t b, std::int64_t e) {
        toByteSpan(src + b, dst + b, e - b);
    });
    return out;
}

ColorImage toColorImage(const ByteImage& in) {
    ColorImage out = ColorImage::forOverwrite(in.width, in.height);
    const std::uint8_t* src = in.empty() ? nullptr : in.pixels()[0].v;
    float* dst = out.empty() ? nullptr : out.pixels()[0].v;
    parallelRange(std::int64_t(in.size()) * 3, [&](std::int64_t b, std::int64_t e) {
        toColorSpan(src + b, dst + b, e - b);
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
