#include "analysis/convolve.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/simd_dispatch.h"
#include "core/parallel.h"

namespace {

static_assert(sizeof(ColorF) == 3 * sizeof(float), "colour pixels are read as packed floats");

// 1/K for every position of a line of `length` samples: the taps that land
// inside the line, summed in tap order.
std::vector<float> inverseInsideWeights(const std::vector<float>& k, std::int64_t length) {
    const std::int64_t n = std::int64_t(k.size());
    const std::int64_t c = n / 2;
    std::vector<float> inv(static_cast<std::size_t>(length));
    for (std::int64_t p = 0; p < length; ++p) {
        // Tap l reads p + l - c, which must lie in 0 ... length-1.
        const std::int64_t lo = std::max<std::int64_t>(0, c - p);
        const std::int64_t hi = std::min<std::int64_t>(n - 1, length - 1 - p + c);
        float sum = 0.0f;
        for (std::int64_t l = lo; l <= hi; ++l) sum += k[std::size_t(l)];
        inv[std::size_t(p)] = 1.0f / sum;
    }
    return inv;
}

// One output line as the running sum over taps: dst += k[l] * (src shifted by
// l - c), taps in order, so every output element sees S summed exactly as
// l = 0 ... n-1 while the inner loop runs over contiguous floats.
// Element-wise, so every vector width gives the same bits; the wide copies
// only let the compiler use wider registers (still no fused multiply-add).
inline void accumulateTapPlain(float* dst, const float* src, float weight, std::int64_t count) {
    for (std::int64_t m = 0; m < count; ++m) dst[m] += weight * src[m];
}
__attribute__((target("avx2"))) void accumulateTapAvx2(float* dst, const float* src, float weight,
                                                       std::int64_t count) {
    for (std::int64_t m = 0; m < count; ++m) dst[m] += weight * src[m];
}
__attribute__((target("avx512f"))) void accumulateTapAvx512(float* dst, const float* src, float weight,
                                                            std::int64_t count) {
    for (std::int64_t m = 0; m < count; ++m) dst[m] += weight * src[m];
}

using TapFn = void (*)(float*, const float*, float, std::int64_t);
TapFn tapFunction() {
    switch (simdLevel()) {
        case SimdLevel::Avx512: return accumulateTapAvx512;
        case SimdLevel::Avx2: return accumulateTapAvx2;
        default: return accumulateTapPlain;
    }
}

}  // namespace

void convolveSeparableInto(const ColorImage& image, const std::vector<float>& kernel, ColorImage& out) {
    const std::int32_t w = image.width;
    const std::int32_t h = image.height;
    out.resize(w, h);
    if (image.empty()) return;
    if (kernel.empty()) {
        out = image;
        return;
    }

    const std::vector<float> k(kernel);  // plain copy, read by every row
    const std::int64_t n = std::int64_t(k.size());
    const std::int64_t c = n / 2;
    const std::vector<float> invCols = inverseInsideWeights(k, w);
    const std::vector<float> invRows = inverseInsideWeights(k, h);
    const std::int64_t rowFloats = 3 * std::int64_t(w);
    const TapFn accumulateTap = tapFunction();

    // Every element of the horizontal result is written before it is read, so
    // it is left uninitialised: its pages are first touched by the row
    // workers instead of being zero-filled on one core.
    const std::unique_ptr<float[]> across(new float[std::size_t(rowFloats) * std::size_t(h)]);
    const float* src = reinterpret_cast<const float*>(image.pixels());
    float* mid = across.get();
    float* dst = reinterpret_cast<float*>(out.pixels());

    parallelRows(h, [&](std::int32_t y) {
        const float* in = src + std::int64_t(y) * rowFloats;
        float* o = mid + std::int64_t(y) * rowFloats;
        std::memset(o, 0, std::size_t(rowFloats) * sizeof(float));
        for (std::int64_t l = 0; l < n; ++l) {
            const std::int64_t off = l - c;  // output x reads column x + off
            const std::int64_t x0 = std::max<std::int64_t>(0, -off);
            const std::int64_t x1 = std::min<std::int64_t>(w - 1, w - 1 - off);
            if (x0 > x1) continue;
            accumulateTap(o + 3 * x0, in + 3 * (x0 + off), k[std::size_t(l)], 3 * (x1 - x0 + 1));
        }
        for (std::int32_t x = 0; x < w; ++x) {
            const float inv = invCols[std::size_t(x)];
            for (int e = 0; e < 3; ++e) o[3 * x + e] = o[3 * x + e] * inv;
        }
    });

    // A row of outputs at a time, summing whole neighbour rows, so memory is
    // read in index order.
    parallelRows(h, [&](std::int32_t y) {
        float* o = dst + std::int64_t(y) * rowFloats;
        std::memset(o, 0, std::size_t(rowFloats) * sizeof(float));
        const std::int64_t l0 = std::max<std::int64_t>(0, c - y);
        const std::int64_t l1 = std::min<std::int64_t>(n - 1, std::int64_t(h) - 1 - y + c);
        for (std::int64_t l = l0; l <= l1; ++l)
            accumulateTap(o, mid + (y + l - c) * rowFloats, k[std::size_t(l)], rowFloats);
        const float inv = invRows[std::size_t(y)];
        for (std::int64_t m = 0; m < rowFloats; ++m) o[m] = o[m] * inv;
    });
}

ColorImage convolveSeparable(const ColorImage& image, const std::vector<float>& kernel) {
    ColorImage out;
    convolveSeparableInto(image, kernel, out);
    return out;
}
