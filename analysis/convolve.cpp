#include "analysis/convolve.h"

#ifndef VELMORA_SCALAR_ONLY
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/simd_dispatch.h"
#include "core/parallel.h"
#include "core/scratch_pool.h"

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

// Where tap l of a run reads: a fixed stride apart, or rows listed one by one.
struct Strided {
    const float* first;
    std::int64_t stride;
    const float* operator()(std::int64_t l) const { return first + l * stride; }
};
struct Listed {
    const float* const* rows;
    const float* operator()(std::int64_t l) const { return rows[l]; }
};

// out[j] = S_j * scale for j < count, S_j = k[0] src(0)[j] + k[1] src(1)[j]
// + ... summed in tap order from 0, each product rounded before it is added.
// Vector versions keep several runs of outputs in registers across all taps,
// so each output is read and written once; lanes are independent, so every
// width gives the same bits.
template <typename Src>
void tapRunScalar(Src src, float* out, std::int64_t count, const float* k, std::int64_t n, float scale,
                  std::int64_t from = 0) {
    for (std::int64_t j = from; j < count; ++j) {
        float sum = 0.0f;
        for (std::int64_t l = 0; l < n; ++l) sum += k[l] * src(l)[j];
        out[j] = sum * scale;
    }
}

#ifndef VELMORA_SCALAR_ONLY
template <typename Src>
__attribute__((target("avx2"))) void tapRunAvx2(Src src, float* out, std::int64_t count, const float* k,
                                                std::int64_t n, float scale) {
    constexpr std::int64_t L = 8, B = 4;
    const __m256 sc = _mm256_set1_ps(scale);
    std::int64_t j = 0;
    for (; j + B * L <= count; j += B * L) {
        __m256 a[B];
        for (std::int64_t b = 0; b < B; ++b) a[b] = _mm256_setzero_ps();
        for (std::int64_t l = 0; l < n; ++l) {
            const __m256 kv = _mm256_set1_ps(k[l]);
            const float* p = src(l) + j;
            for (std::int64_t b = 0; b < B; ++b) a[b] = _mm256_add_ps(a[b], _mm256_mul_ps(kv, _mm256_loadu_ps(p + b * L)));
        }
        for (std::int64_t b = 0; b < B; ++b) _mm256_storeu_ps(out + j + b * L, _mm256_mul_ps(a[b], sc));
    }
    for (; j + L <= count; j += L) {
        __m256 a = _mm256_setzero_ps();
        for (std::int64_t l = 0; l < n; ++l)
            a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_set1_ps(k[l]), _mm256_loadu_ps(src(l) + j)));
        _mm256_storeu_ps(out + j, _mm256_mul_ps(a, sc));
    }
    tapRunScalar(src, out, count, k, n, scale, j);
}

template <typename Src>
__attribute__((target("avx512f"))) void tapRunAvx512(Src src, float* out, std::int64_t count, const float* k,
                                                     std::int64_t n, float scale) {
    constexpr std::int64_t L = 16, B = 4;
    const __m512 sc = _mm512_set1_ps(scale);
    std::int64_t j = 0;
    for (; j + B * L <= count; j += B * L) {
        __m512 a[B];
        for (std::int64_t b = 0; b < B; ++b) a[b] = _mm512_setzero_ps();
        for (std::int64_t l = 0; l < n; ++l) {
            const __m512 kv = _mm512_set1_ps(k[l]);
            const float* p = src(l) + j;
            for (std::int64_t b = 0; b < B; ++b) a[b] = _mm512_add_ps(a[b], _mm512_mul_ps(kv, _mm512_loadu_ps(p + b * L)));
        }
        for (std::int64_t b = 0; b < B; ++b) _mm512_storeu_ps(out + j + b * L, _mm512_mul_ps(a[b], sc));
    }
    // The rest in masked runs of 16: masked lanes neither load nor store.
    for (; j < count; j += L) {
        const __mmask16 m = count - j >= L ? __mmask16(0xFFFF) : __mmask16((1u << (count - j)) - 1u);
        __m512 a = _mm512_setzero_ps();
        for (std::int64_t l = 0; l < n; ++l)
            a = _mm512_add_ps(a, _mm512_mul_ps(_mm512_set1_ps(k[l]), _mm512_maskz_loadu_ps(m, src(l) + j)));
        _mm512_mask_storeu_ps(out + j, m, _mm512_mul_ps(a, sc));
    }
}
#endif

template <typename Src>
void tapRun(SimdLevel level, Src src, float* out, std::int64_t count, const float* k, std::int64_t n, float scale) {
    switch (level) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: tapRunAvx512(src, out, count, k, n, scale); return;
        case SimdLevel::Avx2: tapRunAvx2(src, out, count, k, n, scale); return;
#endif
        default: tapRunScalar(src, out, count, k, n, scale);
    }
}

// A band of output rows keeps the horizontal rows it reads in a ring of this
// many bytes at most; a wider kernel blurs through a whole-picture
// intermediate instead.
constexpr std::size_t kRingBytes = std::size_t(4) << 20;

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
    const SimdLevel level = simdLevel();
    // Columns whose taps all land inside the row share one 1/K.
    const std::int64_t firstFull = std::min<std::int64_t>(c, w);
    const std::int64_t endFull = std::max<std::int64_t>(firstFull, w - (n - 1 - c));
    const float* src = reinterpret_cast<const float*>(image.pixels());
    float* dst = reinterpret_cast<float*>(out.pixels());

    // The horizontal pass for picture row y into o.
    const auto across = [&](std::int64_t y, float* o) {
        const float* in = src + y * rowFloats;
        // Columns near the ends skip the taps that fall outside the row.
        const auto edge = [&](std::int64_t x) {
            for (int e = 0; e < 3; ++e) {
                float sum = 0.0f;
                for (std::int64_t l = 0; l < n; ++l) {
                    const std::int64_t xx = x + l - c;
                    if (xx >= 0 && xx < w) sum += k[std::size_t(l)] * in[3 * xx + e];
                }
                o[3 * x + e] = sum * invCols[std::size_t(x)];
            }
        };
        for (std::int64_t x = 0; x < firstFull; ++x) edge(x);
        if (endFull > firstFull)
            tapRun(level, Strided{in + 3 * (firstFull - c), 3}, o + 3 * firstFull, 3 * (endFull - firstFull),
                   k.data(), n, invCols[std::size_t(firstFull)]);
        for (std::int64_t x = endFull; x < w; ++x) edge(x);
    };
    // The taps of output row y that land inside the picture: [l0, l1].
    const auto tapsInside = [&](std::int64_t y, std::int64_t& l0, std::int64_t& l1) {
        l0 = std::max<std::int64_t>(0, c - y);
        l1 = std::min<std::int64_t>(n - 1, std::int64_t(h) - 1 - y + c);
    };

    const std::size_t ringFloats = std::size_t(n) * std::size_t(rowFloats);
    if (&out != &image && ringFloats * sizeof(float) <= kRingBytes) {
        // Bands of output rows, each making the horizontal rows it needs
        // into a ring of n rows: the picture is read once and the result
        // written once. Rows at a band's edges are made by both bands alike.
        const std::int64_t band = std::max<std::int64_t>(4 * n, 32);
        const std::int64_t bands = (h + band - 1) / band;
        ScratchPool<float> rings(ringFloats);
        parallelRows(std::int32_t(bands), [&](std::int32_t b) {
            const std::int64_t y0 = b * band, y1 = std::min<std::int64_t>(h, y0 + band);
            float* ring = rings.acquire();
            const auto slot = [&](std::int64_t r) { return ring + (r % n) * rowFloats; };
            std::vector<const float*> rows(static_cast<std::size_t>(n));
            std::int64_t next = std::max<std::int64_t>(0, y0 - c);
            for (std::int64_t y = y0; y < y1; ++y) {
                for (const std::int64_t last = std::min<std::int64_t>(h - 1, y + n - 1 - c); next <= last; ++next)
                    across(next, slot(next));
                std::int64_t l0, l1;
                tapsInside(y, l0, l1);
                for (std::int64_t l = l0; l <= l1; ++l) rows[std::size_t(l - l0)] = slot(y + l - c);
                tapRun(level, Listed{rows.data()}, dst + y * rowFloats, rowFloats, k.data() + l0, l1 - l0 + 1,
                       invRows[std::size_t(y)]);
            }
            rings.release(ring);
        });
        return;
    }

    // Every element of the horizontal result is written before it is read, so
    // it is left uninitialised: its pages are first touched by the row
    // workers instead of being zero-filled on one core.
    const std::unique_ptr<float[]> mid(new float[std::size_t(rowFloats) * std::size_t(h)]);
    parallelRows(h, [&](std::int32_t y) { across(y, mid.get() + std::int64_t(y) * rowFloats); });
    parallelRows(h, [&](std::int32_t y) {
        std::int64_t l0, l1;
        tapsInside(y, l0, l1);
        tapRun(level, Strided{mid.get() + (y + l0 - c) * rowFloats, rowFloats}, dst + std::int64_t(y) * rowFloats,
               rowFloats, k.data() + l0, l1 - l0 + 1, invRows[std::size_t(y)]);
    });
}

ColorImage convolveSeparable(const ColorImage& image, const std::vector<float>& kernel) {
    ColorImage out;
    convolveSeparableInto(image, kernel, out);
    return out;
}
