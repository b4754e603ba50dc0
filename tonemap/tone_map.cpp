#include "tonemap/tone_map.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "core/assertions.h"
#include "core/parallel.h"
#include "core/picture_view.h"
#include "core/scratch_pool.h"
#include "core/simd_dispatch.h"
#include "core/vector_math.h"
#include "tonemap/gamma_bytes.h"
#include "tonemap/log_sum.h"
#include "tonemap/tone_curve.h"
#include "tonemap/tone_map_simd.h"

namespace {

// Pixels handled per step inside a thread's share: small enough for the
// staging buffers to stay in the first-level cache.
constexpr std::int64_t kBlock = 512;

struct LogAverage {
    float scale;  // A
    float white;  // U
};

// The scale and white term from the log-average; the log-sum is the
// one-by-one double sum in index order, so it never depends on the thread count.
LogAverage fromLogSum(float s, std::int64_t n, float key, float white) {
    const double lavg = n > 0 ? std::pow(10.0, double(s) / double(n)) : 1.0;
    LogAverage avg;
    avg.scale = float(double(key) * (1.0 / lavg));
    avg.white = float(1.0 / double(white * white));
    return avg;
}

// Decimal log-luminances of pixels [i, i + m), m <= kBlock; the luminances
// themselves are left in lw when it is given.
void logBlock(const ColorF* src, std::int64_t m, float inv, float* ell, SimdLevel level, float* lw = nullptr) {
    VELMORA_ASSERT(m >= 0 && m <= kBlock);
    float shifted[kBlock];
    float* l = lw ? lw : shifted;
    tonemap_simd::luminance(level, src[0].v, std::size_t(m), l);
    for (std::int64_t k = 0; k < m; ++k) shifted[k] = l[k] + tonecurve::kEpsilon;
    vmath::log10ToFloatBatch(level, shifted, inv, ell, std::size_t(m));
}

// The local operator keeps every log; the preview only needs their sum.
LogAverage logAverage(const ColorImage& in, GrayImage& ell, float key, float white, SimdLevel level) {
    const std::int64_t n = std::int64_t(in.size());
    ell.resizeForOverwrite(in.width, in.height);
    const float inv = tonecurve::invLn10();
    parallelRange(n, [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; i += kBlock)
            logBlock(in.pixels() + i, std::min(kBlock, e - i), inv, ell.pixels() + i, level);
    });
    return fromLogSum(sequentialSumToFloat(ell.pixels(), std::size_t(n)), n, key, white);
}

// The preview keeps each pixel's luminance in lw instead, so that the mapping
// pass reads it back rather than working it out again.
LogAverage logAverage(const ColorImage& in, float key, float white, SimdLevel level, float* lw) {
    const std::int64_t n = std::int64_t(in.size());
    const float inv = tonecurve::invLn10();
    const float s = sequentialSumToFloat(std::size_t(n), [&](std::size_t b, std::size_t m, float* scratch) {
        logBlock(in.pixels() + b, std::int64_t(m), inv, scratch, level, lw + b);
        return static_cast<const float*>(scratch);
    });
    return fromLogSum(s, n, key, white);
}

// The colour step for pixels [0, m) of a block whose luminance is lw: the
// ratio-scaled channels clamped, then the gamma power.
void colourBlock(const ColorF* src, const float* lw, const float* ld, std::int64_t m, ColorF* dst, SimdLevel level) {
    VELMORA_ASSERT(m >= 0 && m <= kBlock);
    if (level != SimdLevel::Scalar) {
        tonemap_simd::colour(level, src[0].v, lw, ld, std::size_t(m), tonecurve::kGamma, dst[0].v);
        return;
    }
    double r[kBlock];
    float stored[3 * kBlock];
    tonemap_simd::ratio(level, lw, ld, std::size_t(m), r);
    for (std::int64_t k = 0; k < m; ++k)
        for (int c = 0; c < 3; ++c) {
            const double v = r[k] * double(src[k][c]);
            float s;
            if (v <= 0.0) s = 0.0f;
            else if (!(v < 1.0)) s = 1.0f;  // also not a number
            else s = float(v);
            stored[3 * k + c] = s;
        }
    vmath::gammaToFloatBatch(level, stored, tonecurve::kGamma, dst[0].v, std::size_t(3 * m));
}

// block(i, m, lw) for pixels [i, i + m) of `in` in blocks of at most kBlock,
// spread over the cores; lw holds the block's luminances.
template <typename Block>
void luminanceBlocks(const ColorImage& in, SimdLevel level, Block&& block) {
    const ColorF* src = in.pixels();
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        float lw[kBlock];
        for (std::int64_t i = b; i < e; i += kBlock) {
            const std::int64_t m = std::min(kBlock, e - i);
            tonemap_simd::luminance(level, src[i].v, std::size_t(m), lw);
            block(i, m, static_cast<const float*>(lw));
        }
    });
}

void colourPass(const ColorImage& in, const GrayImage& ld, ColorImage& out, SimdLevel level) {
    out.resizeForOverwrite(in.width, in.height);
    const ColorF* src = in.pixels();
    const float* ldp = ld.pixels();
    ColorF* dst = out.pixels();
    luminanceBlocks(in, level, [&](std::int64_t i, std::int64_t m, const float* lw) {
        colourBlock(src + i, lw, ldp + i, m, dst + i, level);
    });
}

// The literal base-layer loop for one row.
void baseRowScalar(const GrayImage& ell, const GrayImage& kernel, std::int32_t y, float* base) {
    const int h = kernel.width / 2;
    const std::int32_t W = ell.width, H = ell.height;
    const float sigmaR = 0.4f;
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
        base[x] = wsum == 0.0f ? wv : wv / wsum;
    }
}

// The global operator's passes: the log-average, which leaves the
// luminances in displayLuminance, then block by block the curve over them in
// place and colour(i, m, lw, ld), the colour step for pixels [i, i + m).
template <typename Colour>
void globalOperator(const ColorImage& in, float key, float white, SimdLevel level, GrayImage& displayLuminance,
                    Colour&& colour) {
    displayLuminance.resizeForOverwrite(in.width, in.height);
    float* ldp = displayLuminance.pixels();
    const LogAverage avg = logAverage(in, key, white, level, ldp);
    parallelRange(std::int64_t(in.size()), [&](std::int64_t b, std::int64_t e) {
        float lw[kBlock];
        for (std::int64_t i = b; i < e; i += kBlock) {
            const std::int64_t m = std::min(kBlock, e - i);
            std::copy(ldp + i, ldp + i + m, lw);
            tonemap_simd::curve(level, lw, std::size_t(m), avg.scale, avg.white, ldp + i);
            colour(i, m, static_cast<const float*>(lw), ldp + i);
        }
    });
}

// Whether K(dy, dx) == K(-dy, -dx) for every offset, so that a pixel and its
// neighbour can share one weight.
bool symmetricKernel(const std::vector<double>& k) {
    for (std::size_t i = 0; i < k.size(); ++i)
        if (k[i] != k[k.size() - 1 - i]) return false;
    return true;
}

// Tile width: as wide as keeps every running tile's weight store within a
// shared cache budget (wider tiles recompute fewer weights at their edges),
// and narrow enough that small pictures still split.
std::int32_t tileColumns(int threads, std::int32_t width) {
    constexpr std::size_t kBudget = std::size_t(16) << 20;
    // What one more column adds to a tile's store (the store also has a fixed part).
    const std::size_t perColumn = (tonemap_simd::ringSize(2) - tonemap_simd::ringSize(1)) * sizeof(double);
    const std::int32_t step = tonemap_simd::kTileStep;
    std::int32_t s = std::int32_t(kBudget / std::size_t(std::max(1, threads)) / perColumn) / step * step;
    s = std::clamp(s, 2 * step, 8 * step);
    const std::int32_t quarter = ((width + 3) / 4 + step - 1) / step * step;
    return std::min(s, std::max(step, quarter));
}

// The log-luminances in zero-padded rows, in float and in double: views of
// the first real pixel, with the same size and stride.
struct PaddedLogs {
    PictureView<const float> f;
    PictureView<const double> d;
};

// The base layer in tiles of whole columns and bands of rows, enough of them
// to keep every thread busy; progress counts tile rows.
void baseLayerTiled(SimdLevel level, bool smallRange, const PaddedLogs& logs, const double* kernel, GrayImage& base,
                    std::atomic<std::int32_t>& rowsDone) {
    VELMORA_ASSERT(logs.d.width == logs.f.width && logs.d.height == logs.f.height && logs.d.stride == logs.f.stride);
    VELMORA_ASSERT(base.sameSize(logs.f.width, logs.f.height));
    const float* ell = logs.f.data;
    const double* ellD = logs.d.data;
    const std::ptrdiff_t stride = logs.f.stride;
    const std::int32_t W = logs.f.width, H = logs.f.height;
    const int threads = threadLimit();
    const std::int32_t S = tileColumns(threads, W);
    VELMORA_ASSERT(S > 0 && S % tonemap_simd::kTileStep == 0);
    const std::int32_t strips = (W + S - 1) / S;
    const std::int32_t bands = std::max<std::int32_t>(1, (8 * threads + strips - 1) / strips);
    const std::int32_t R = std::max<std::int32_t>(16, (H + bands - 1) / bands);
    const std::int32_t tilesDown = (H + R - 1) / R;
    ScratchPool<double> rings(tonemap_simd::ringSize(S));
    std::atomic<std::int64_t> tileRows{0};
    parallelRows(strips * tilesDown, [&](std::int32_t t) {
        const std::int32_t xs = (t % strips) * S, yb = (t / strips) * R, ye = std::min(H, yb + R);
        double* ring = rings.acquire();
        const bool inRange = tonemap_simd::tileRoundsInRange(ell, stride, W, H, xs, S, yb, ye, kernel);
        for (std::int32_t y = yb; y < ye; ++y) {
            tonemap_simd::baseTileRow(level, smallRange, inRange, ell, ellD, stride, W, H, xs, S, yb, y, kernel, ring,
                                      &base.at(0, y));
            const std::int32_t rows = std::int32_t((tileRows.fetch_add(1) + 1) / strips);
            std::int32_t seen = rowsDone.load(std::memory_order_relaxed);
            while (seen < rows && !rowsDone.compare_exchange_weak(seen, rows, std::memory_order_relaxed)) {
            }
        }
        rings.release(ring);
    });
}

}  // namespace

namespace tonemap {

bool toneMapPreview(const ColorImage& in, ColorImage& out, float key, float white, GrayImage& displayLuminance) {
    const SimdLevel level = simdLevel();
    out.resizeForOverwrite(in.width, in.height);
    ColorF* dst = out.pixels();
    globalOperator(in, key, white, level, displayLuminance,
                   [&](std::int64_t i, std::int64_t m, const float* lw, const float* ld) {
                       colourBlock(in.pixels() + i, lw, ld, m, dst + i, level);
                   });
    return true;
}

bool toneMapPreviewToBytes(const ColorImage& in, ByteImage& display, float key, float white, GrayImage& displayLuminance,
                           ColorImage& displayScratch) {
    const SimdLevel level = simdLevel();
    const gammabytes::Table& table = gammabytes::table();
    if (level == SimdLevel::Scalar || !table.usable || !table.powerUsable) {
        toneMapPreview(in, displayScratch, key, white, displayLuminance);
        toByteImageInto(displayScratch, display);
        return true;
    }
    display.resizeForOverwrite(in.width, in.height);
    std::uint8_t* dst = display.empty() ? nullptr : display.pixels()[0].v;
    globalOperator(in, key, white, level, displayLuminance,
                   [&](std::int64_t i, std::int64_t m, const float* lw, const float* ld) {
                       tonemap_simd::colourBytes(level, in.pixels()[i].v, lw, ld, std::size_t(m), table, dst + 3 * i);
                   });
    return true;
}

bool toneMapFull(const ColorImage& in, ColorImage& out, float key, float white, GrayImage& displayLuminance,
                 const RowCounters& rows) {
    const SimdLevel level = simdLevel();
    GrayImage ell;
    const LogAverage avg = logAverage(in, ell, key, white, level);
    const GrayImage kernel = gaussianKernel2D(5.0f);
    const std::int32_t W = in.width, H = in.height;
    displayLuminance.resizeForOverwrite(W, H);
    rows.total.store(H);
    rows.done.store(0);

    // Vector kernels read zero-padded rows, in float and in double, so that
    // no lane loads outside them.
    using tonemap_simd::kPadLeft;
    const std::ptrdiff_t stride = (std::ptrdiff_t(W) + kPadLeft + tonemap_simd::kPadRight + 15) / 16 * 16;
    VELMORA_ASSERT(stride >= std::ptrdiff_t(W) + kPadLeft + tonemap_simd::kPadRight);
    // Picture buffers, on huge pages when large.
    Image<float> padded;
    Image<double> paddedD;
    std::vector<double> kernelD(kernel.size());
    for (std::size_t i = 0; i < kernel.size(); ++i) kernelD[i] = double(kernel[i]);
    bool exactProduct = false, smallRange = false;
    if (level != SimdLevel::Scalar && H > 0) {
        // Each row written once: its padding zeroed, its logs copied.
        padded.resizeForOverwrite(std::int32_t(stride), H);
        paddedD.resizeForOverwrite(std::int32_t(stride), H);
        parallelRows(H, [&](std::int32_t y) {
            const float* row = &ell.at(0, y);
            float* f = padded.pixels() + std::ptrdiff_t(y) * stride;
            double* d = paddedD.pixels() + std::ptrdiff_t(y) * stride;
            std::fill(f, f + kPadLeft, 0.0f);
            std::fill(d, d + kPadLeft, 0.0);
            std::copy(row, row + W, f + kPadLeft);
            std::copy(row, row + W, d + kPadLeft);
            std::fill(f + kPadLeft + W, f + stride, 0.0f);
            std::fill(d + kPadLeft + W, d + stride, 0.0);
        });
        exactProduct = tonemap_simd::differencesAvoidExtremes(ell.pixels(), ell.size());
        smallRange = tonemap_simd::differencesStaySmall(ell.pixels(), ell.size());
    }

    // After the base: detail, both powers of ten, the curve and the product.
    const auto finishRow = [&](std::int32_t y) {
        float* ld = &displayLuminance.at(0, y);
        const float* lrow = &ell.at(0, y);
        const std::size_t n = static_cast<std::size_t>(W);
        std::vector<float> detail(n), b10(n), d10(n);
        for (std::int32_t x = 0; x < W; ++x) detail[std::size_t(x)] = lrow[x] - ld[x];
        vmath::pow10ToFloatBatch(level, ld, b10.data(), std::size_t(W));
        vmath::pow10ToFloatBatch(level, detail.data(), d10.data(), std::size_t(W));
        tonemap_simd::curve(level, b10.data(), std::size_t(W), avg.scale, avg.white, ld);
        for (std::int32_t x = 0; x < W; ++x) ld[x] = d10[std::size_t(x)] * ld[x];
    };

    if (exactProduct && symmetricKernel(kernelD)) {
        const PaddedLogs logs{{padded.pixels() + kPadLeft, W, H, stride}, {paddedD.pixels() + kPadLeft, W, H, stride}};
        baseLayerTiled(level, smallRange, logs, kernelD.data(), displayLuminance, rows.done);
        parallelRows(H, finishRow);
    } else {
        parallelRows(H, [&](std::int32_t y) {
            // The row's base goes into its display-luminance row first, then is
            // replaced pixel by pixel.
            float* ld = &displayLuminance.at(0, y);
            if (level == SimdLevel::Scalar) baseRowScalar(ell, kernel, y, ld);
            else
                tonemap_simd::baseRow(level, exactProduct, smallRange, padded.pixels() + kPadLeft,
                                      paddedD.pixels() + kPadLeft, stride, W, H, y, kernelD.data(), ld);
            finishRow(y);
            rows.done.fetch_add(1, std::memory_order_relaxed);
        });
    }
    colourPass(in, displayLuminance, out, level);
    return true;
}

}  // namespace tonemap
