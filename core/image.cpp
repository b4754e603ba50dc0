/*
 * Does the bulk work on pixel memory: allocating, clearing, copying and comparing it, converting
 * between float, grey and byte pictures, and building Gaussian weights. Large jobs are shared
 * among threads, raw bytes in fixed blocks through overBlocks and conversions in index ranges
 * through parallelRange. The conversions see a picture as one flat array of channels, and
 * toByteSpan picks its vector or scalar version at run time. All versions have to give the same
 * bytes, so that a result does not depend on the processor.
 */
#include "core/image.h"

#include <sys/mman.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/parallel.h"
#include "core/simd_dispatch.h"

#ifndef VELMORA_SCALAR_ONLY
#include <immintrin.h>
#endif

namespace {
// Below this a single thread is as fast as waking the others.
constexpr std::size_t kParallelBytes = std::size_t(1) << 21;
// Half the threshold above, so a job that is split has at least two blocks.
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

// Calls fn(begin, count), the second argument being a length and not an end. The blocks do not
// overlap, but fn may run on several threads at once.
template <typename Fn>
void overBlocks(std::size_t bytes, Fn&& fn) {
    // Inside a parallel region the work stays on the calling thread, so no second team is started
    // within the first.
    if (bytes < kParallelBytes || omp_in_parallel()) {
        fn(std::size_t(0), bytes);
        return;
    }
    // Rounded up so the remainder gets its own block: 2.5 MiB gives three, and the min below cuts
    // the last one to 0.5 MiB.
    const std::int32_t blocks = std::int32_t((bytes + kBlockBytes - 1) / kBlockBytes);
    parallelRows(blocks, [&](std::int32_t b) {
        const std::size_t begin = std::size_t(b) * kBlockBytes;
        fn(begin, std::min(bytes, begin + kBlockBytes) - begin);
    });
}
}  // namespace

// The memory is not initialised, and it has to be released with the matching operator delete[]. A
// failed allocation throws from operator new[].
void* allocatePixelBytes(std::size_t bytes) {
    void* p = ::operator new[](bytes);
    constexpr std::uintptr_t kHuge = std::uintptr_t(1) << 21;
    if (bytes >= 4 * kHuge) {
        // The start is rounded up and the end down to 2 MiB, so only whole huge pages inside the
        // block are advised. For 8 MiB starting at address 3 MiB, the range is 4 to 10 MiB.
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

// The two ranges must not overlap: memcpy does not allow it, and the blocks may be copied in any
// order.
void copyBytes(void* dst, const void* src, std::size_t bytes) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    overBlocks(bytes, [&](std::size_t begin, std::size_t n) { std::memcpy(d + begin, s + begin, n); });
}

bool sameBytes(const void* a, const void* b, std::size_t bytes) {
    if (bytes == 0) return true;
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    std::atomic<bool> differ{false};
    overBlocks(bytes, [&](std::size_t begin, std::size_t n) {
        // The flag only goes from false to true, so relaxed order is enough. Blocks that start
        // after a difference was found skip their memcmp.
        if (!differ.load(std::memory_order_relaxed) && std::memcmp(x + begin, y + begin, n) != 0)
            differ.store(true, std::memory_order_relaxed);
    });
    return !differ.load();
}

// The conversions are plain loops over the flat channel arrays, built for
// several instruction sets so the compiler's vector code fits the processor;
// each value is computed by the same formula whichever version runs.
static_assert(sizeof(ColorF) == 3 * sizeof(float) && sizeof(ColorB) == 3);

namespace {

// Channels lie in the order blue, green, red, hence index 2 for red. n counts pixels, and the sum
// is made in double and rounded to float once.
VELMORA_CLONES
void luminanceSpan(const float* src, float* dst, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
        dst[i] = float(double(kLumRed) * src[3 * i + 2] + double(kLumGreen) * src[3 * i + 1] +
                       double(kLumBlue) * src[3 * i]);
}

void toByteSpanScalar(const float* src, std::uint8_t* dst, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) dst[i] = toByte(src[i]);
}

#ifndef VELMORA_SCALAR_ONLY
// GCC 12 reports its own AVX-512 intrinsics' placeholder operands as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// max(x, 0) also turns a NaN into 0 (the second operand wins); x * 255 + 0.5
// is exact in double, so truncation gives the same byte as the scalar rule.
__attribute__((target("avx512f,avx512bw,avx512vl")))
void toByteSpanAvx512(const float* src, std::uint8_t* dst, std::int64_t n) {
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512d scale = _mm512_set1_pd(255.0), half = _mm512_set1_pd(0.5);
    std::int64_t i = 0;
    // Sixteen values at a time; the scalar call below takes the rest. With n = 35 the loop stops
    // at 32 and leaves 3.
    for (; i + 16 <= n; i += 16) {
        const __m512 x = _mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(src + i), zero), one);
        const __m512d lo = _mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(x)), scale), half);
        // The upper half is taken out through a cast to double, which only relabels the bits: the
        // float form of this extract needs AVX-512DQ, which the target list does not name.
        const __m512d hi =
            _mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1))), scale), half);
        // After the clamp the largest value is 1 * 255 + 0.5 = 255.5, cut to 255, so keeping only
        // the low byte of each integer loses nothing.
        const __m512i ints = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(lo)), _mm512_cvttpd_epi32(hi), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm512_cvtepi32_epi8(ints));
    }
    toByteSpanScalar(src + i, dst + i, n - i);
}
#pragma GCC diagnostic pop

__attribute__((target("avx2")))
void toByteSpanAvx2(const float* src, std::uint8_t* dst, std::int64_t n) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256d scale = _mm256_set1_pd(255.0), half = _mm256_set1_pd(0.5);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(src + i), zero), one);
        const __m256d lo = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), scale), half);
        const __m256d hi = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), scale), half);
        // Both packs saturate, but the values are already within 0 to 255. The second pack doubles
        // the eight bytes, and the store writes only the lower eight.
        const __m128i words = _mm_packus_epi32(_mm256_cvttpd_epi32(lo), _mm256_cvttpd_epi32(hi));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(words, words));
    }
    toByteSpanScalar(src + i, dst + i, n - i);
}
#endif

// The vector versions may run only where the processor has their instructions, so the choice is
// made here by simdLevel.
void toByteSpan(const float* src, std::uint8_t* dst, std::int64_t n) {
    switch (simdLevel()) {
#ifndef VELMORA_SCALAR_ONLY
        case SimdLevel::Avx512: toByteSpanAvx512(src, dst, n); return;
        case SimdLevel::Avx2: toByteSpanAvx2(src, dst, n); return;
#endif
        default: toByteSpanScalar(src, dst, n);
    }
}

VELMORA_CLONES
void toColorSpan(const std::uint8_t* src, float* dst, std::int64_t n) {
    constexpr float kInv255 = 1.0f / 255.0f;
    for (std::int64_t i = 0; i < n; ++i) dst[i] = float(src[i]) * kInv255;
}

}  // namespace

GrayImage luminance(const ColorImage& in) {
    GrayImage out = GrayImage::forOverwrite(in.width, in.height);
    // An empty picture has no first pixel to take an address from; the range is then empty and the
    // null is not read.
    const float* src = in.empty() ? nullptr : in.pixels()[0].v;
    float* dst = out.pixels();
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        // Three floats for each pixel: a range starting at pixel 100 reads from float 300.
        luminanceSpan(src + 3 * b, dst + b, e - b);
    });
    return out;
}

ByteImage toByteImage(const ColorImage& in) {
    ByteImage out = ByteImage::forOverwrite(in.width, in.height);
    toByteImageInto(in, out);
    return out;
}

void toByteImageInto(const ColorImage& in, ByteImage& out) {
    out.resizeForOverwrite(in.width, in.height);
    const float* src = in.empty() ? nullptr : in.pixels()[0].v;
    std::uint8_t* dst = out.empty() ? nullptr : out.pixels()[0].v;
    // The range counts channels, so a split may fall inside a pixel. That is harmless, as each
    // channel is converted by itself.
    parallelRange(std::int64_t(in.size()) * 3, [&](std::int64_t b, std::int64_t e) {
        toByteSpan(src + b, dst + b, e - b);
    });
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

// Returns 2r + 1 taps with 1 in the middle, not scaled to a sum of 1; gaussianKernel2D does its
// own scaling.
std::vector<float> gaussianKernel1D(float sigma) {
    // Zero and negative widths end here too, with a single tap that changes nothing.
    if (!(sigma >= 1e-9f)) return {1.0f};  // also not a number
    const double product = double(2.6f) * double(sigma);
    // A width no picture could use (a hand-edited value) is refused rather
    // than allocated.
    if (product > 1e8) throw std::length_error("Gaussian kernel too wide");
    // Round half away from zero, then at least one tap on each side.
    const long rounded = product > 0 ? long(product + 0.5) : long(product - 0.5);
    // A sigma of 2 gives 5.2, so r is 5 with 11 taps; 0.1 gives 0.26, which rounds to 0 and is
    // raised to 1. The limit above keeps 2r + 1 within int.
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
            // A 2D Gaussian is the product of two 1D ones, so one set of taps serves both axes.
            const float v = k[std::size_t(y)] * k[std::size_t(x)];
            out.at(x, y) = v;
            sum += v;
        }
    // Dividing by the sum makes the weights add up to 1, apart from rounding, so a flat area keeps
    // its brightness.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = float(out[i] / sum);
    return out;
}

double gaussianWeight(float d, float s) {
    // The quotient is rounded to float before it is squared in double; dropping the cast could
    // change the last digits of the weight.
    const double q = double(float(d / s));
    return std::exp(-0.5 * q * q);
}
