#include "shape/depth_estimator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/simd_dispatch.h"
#include "core/parallel.h"
#include "shape/bilateral_rows.h"
#include "shape/depth_filter_choice.h"
#include "shape/depth_filter_kernels.h"
#include "shape/fast_bilateral.h"

namespace {

inline bool inMatte(const ColorB& m) { return m[2] != 0; }

// Beyond this half-width the kernel's normalisation sum (one addition per tap
// of the whole (2h+1)^2 window) is taken from the Gaussian integral instead of
// being summed tap by tap.
constexpr double kExactSumHalfWidth = 16384.0;

// The spatial weights the filter can actually use on a W x H picture: offsets
// up to W-1 across and H-1 down, whatever the kernel's own half-width. Each
// weight is the one the full normalised kernel holds at that offset. Weights
// depend only on |dy|, so rows are kept for dy = 0 ... ry; each row spans
// dx = -rx ... rx.
struct SpatialKernel {
    int rx = 0;
    int ry = 0;
    std::vector<float> rows;
    const float* row(int dy) const { return rows.data() + std::size_t(dy < 0 ? -dy : dy) * std::size_t(2 * rx + 1) + rx; }
};

SpatialKernel buildSpatialKernel(float sigma, int w, int h) {
    SpatialKernel k;
    if (!(sigma >= 1e-9f)) {  // also a sigma that is not a number
        k.rows.assign(1, 1.0f);
        return k;
    }
    const double product = double(2.6f) * double(sigma);
    double radius = std::max(1.0, std::trunc(product + 0.5));
    std::vector<float> full;
    if (radius <= kExactSumHalfWidth) {
        full = gaussianKernel1D(sigma);
        radius = double(full.size() / 2);
    }
    k.rx = int(std::min(radius, double(std::max(0, w - 1))));
    k.ry = int(std::min(radius, double(std::max(0, h - 1))));
    const int reach = std::max(k.rx, k.ry);

    std::vector<float> taps;  // taps[i] = weight at distance i
    double sum = 0.0;
    if (!full.empty()) {
        const std::size_t n = full.size(), r = n / 2;
        taps.assign(full.begin() + std::ptrdiff_t(r), full.begin() + std::ptrdiff_t(r) + reach + 1);
        // Same order as the full kernel's own normalisation.
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t x = 0; x < n; ++x) sum += double(full[y] * full[x]);
    } else {
        taps.resize(std::size_t(reach) + 1);
        taps[0] = 1.0f;
        for (int i = 1; i <= reach; ++i) {
            const double q = double(i) / double(sigma);
            taps[std::size_t(i)] = float(std::exp(-0.5 * q * q));
        }
        // Sum of the 1-D taps over |i| <= radius, squared.
        const double edge = std::isfinite(sigma) ? (radius + 0.5) / (double(sigma) * std::sqrt(2.0)) : 2.6 / std::sqrt(2.0);
        const double line = double(sigma) * std::sqrt(2.0 * M_PI) * std::erf(edge);
        sum = line * line;
    }

    const int stride = 2 * k.rx + 1;
    k.rows.resize(std::size_t(stride) * std::size_t(k.ry + 1));
    for (int dy = 0; dy <= k.ry; ++dy) {
        float* row = k.rows.data() + std::size_t(dy) * std::size_t(stride) + k.rx;
        for (int dx = -k.rx; dx <= k.rx; ++dx) {
            const float v = taps[std::size_t(dy)] * taps[std::size_t(dx < 0 ? -dx : dx)];
            row[dx] = float(double(v) / sum);
        }
    }
    return k;
}

// A window far wider than the picture whose exact normalisation would take
// longer than any user waits (hand-edited values): the run is refused.
constexpr double kLargestUsableHalfWidth = 5000.0;

bool windowTooWide(float spatialVariance, int w, int h) {
    const float p = float(w) * spatialVariance;
    const double radius = double(2.6f) * double(p * p);
    if (std::isnan(radius)) return false;
    return radius > kLargestUsableHalfWidth && radius > 4.0 * double(std::max(w, h));
}

}  // namespace

void DepthEstimator::setParameters(float spatial, float intensity, float exponent, std::int32_t reshapePasses) {
    spatialVariance = spatial;
    intensityVariance = intensity;
    responseExponent = exponent;
    reshapeIterations = reshapePasses;
}

bool DepthEstimator::run(const GrayImage& luminance, const ByteImage& matte, const DepthPictures& results,
                         bool& doDepth, WorkProgress* progress) {
    GrayImage& filteredResponse = results.filteredResponse;
    ColorImage& gradientImage = results.gradients;
    ColorImage& normalImage = results.normals;
    if (!luminance.sameSize(matte)) return false;
    const int w = luminance.width, h = luminance.height;
    if (windowTooWide(spatialVariance, w, h)) return false;
    doDepth = false;
    response.reset();
    filteredResponse.resize(w, h);
    normalImage.resize(w, h);
    gradientImage.resize(w, h);
    response = std::make_unique<GrayImage>(w, h);
    computeResponse(luminance, matte);
    if (!smoothResponse(matte, filteredResponse, progress)) return false;
    invertResponse(filteredResponse, matte);
    computeGradients(gradientImage, matte);
    computeNormals(gradientImage, normalImage, matte);
    doDepth = true;
    return true;
}

void DepthEstimator::computeResponse(const GrayImage& luminance, const ByteImage& matte) {
    if (!response || !response->sameSize(luminance) || !luminance.sameSize(matte)) return;
    const int w = luminance.width, h = luminance.height;
    const float* lum = luminance.pixels();
    const ColorB* m = matte.pixels();
    float* r = response->pixels();

    // The logs go through the response buffer so they can be taken on all
    // cores; the running sum itself stays in index order.
    parallelRows(h, [&](std::int32_t y) {
        const std::size_t row = std::size_t(y) * std::size_t(w);
        for (std::size_t i = row; i < row + std::size_t(w); ++i)
            if (inMatte(m[i])) r[i] = std::log(lum[i] + 1e-8f);
    });
    semiSaturation = 0.0f;
    std::int64_t count = 0;
    const std::size_t n = luminance.size();
    for (std::size_t i = 0; i < n; ++i)
        if (inMatte(m[i])) {
            semiSaturation += r[i];
            ++count;
        }
    if (count == 0) {  // no object: nothing to compress, and no mean
        semiSaturation = 0.0f;
        return;
    }
    const float mean = std::exp(semiSaturation / float(count));
    const float exponent = responseExponent;
    semiSaturation = std::pow(mean, exponent);
    const float s = semiSaturation;

    parallelRows(h, [&](std::int32_t y) {
        const std::size_t row = std::size_t(y) * std::size_t(w);
        for (std::size_t i = row; i < row + std::size_t(w); ++i) {
            if (!inMatte(m[i])) continue;
            const float t = std::pow(lum[i], exponent);
            float value = std::isinf(t) ? 1.0f : t / (t + s);
            // Keeps the filter's table index in range whatever the input.
            if (!(value >= 0.0f)) value = 0.0f;
            if (value > 1.0f) value = 1.0f;
            r[i] = value;
        }
    });
}

namespace {

// Four neighbouring centre pixels filtered side by side, one lane each.
// Every lane adds its own taps in the same order as the one-pixel loop, so
// the sums are the same; the lanes only hide the latency of the additions.
// Each window row is summed in float and the rows in double: a window of
// two million taps summed in float alone loses up to a few thousandths.
constexpr int kLanes = 4;
typedef float LaneF __attribute__((vector_size(4 * kLanes)));
typedef std::int32_t LaneI __attribute__((vector_size(4 * kLanes)));

struct FilterInput {
    const float* r;
    const ColorB* m;
    const float* range;
    const SpatialKernel* kernel;
    int w, h;
};

inline unsigned rangeIndex(float v, float centre) { return depthRangeIndex(v, centre); }

float filterPixel(const FilterInput& in, int x, int y, int dyLo, int dyHi) {
    const std::size_t c = std::size_t(y) * std::size_t(in.w) + std::size_t(x);
    const float centre = in.r[c];
    const int rx = in.kernel->rx;
    const int dxLo = std::max(-rx, -x), dxHi = std::min(rx, in.w - 1 - x);
    double sumW = 0.0, sumWV = 0.0;
    for (int dy = dyLo; dy <= dyHi; ++dy) {
        const float* krow = in.kernel->row(dy);
        const float* rrow = in.r + (std::ptrdiff_t(c) + std::ptrdiff_t(dy) * in.w);
        float rowW = 0.0f, rowWV = 0.0f;
        for (int dx = dxLo; dx <= dxHi; ++dx) {
            const float v = rrow[dx];
            const float wt = krow[dx] * in.range[rangeIndex(v, centre)];
            rowW += wt;
            rowWV += wt * v;
        }
        sumW += double(rowW);
        sumWV += double(rowWV);
    }
    // Weights that all underflowed leave the pixel as it was.
    return sumW > 0.0 ? float(sumWV / sumW) : centre;
}

// Pixels x ... x + kLanes - 1 of row y, all with the full horizontal window.
void filterLanes(const FilterInput& in, int x, int y, int dyLo, int dyHi, float* out) {
    const std::size_t c = std::size_t(y) * std::size_t(in.w) + std::size_t(x);
    const int rx = in.kernel->rx;
    LaneF centre;
    std::memcpy(&centre, in.r + c, sizeof centre);
    const LaneI absMask = LaneI{} + 0x7fffffff;
    const LaneF top = LaneF{} + 255.0f;
    double sumW[kLanes] = {}, sumWV[kLanes] = {};
    for (int dy = dyLo; dy <= dyHi; ++dy) {
        const float* krow = in.kernel->row(dy);
        const float* rrow = in.r + (std::ptrdiff_t(c) + std::ptrdiff_t(dy) * in.w);
        LaneF rowW = LaneF{}, rowWV = LaneF{};
        for (int dx = -rx; dx <= rx; ++dx) {
            LaneF v;
            std::memcpy(&v, rrow + dx, sizeof v);
            const LaneF diff = v - centre;
            LaneF q = 255.0f * (LaneF)((LaneI)diff & absMask);
            q = q < top ? q : top;
            const LaneI k = __builtin_convertvector(q, LaneI);
            LaneF tw;
            for (int l = 0; l < kLanes; ++l) tw[l] = in.range[k[l]];
            const LaneF wt = krow[dx] * tw;
            rowW += wt;
            rowWV += wt * v;
        }
        for (int l = 0; l < kLanes; ++l) {
            sumW[l] += double(rowW[l]);
            sumWV[l] += double(rowWV[l]);
        }
    }
    for (int l = 0; l < kLanes; ++l) out[l] = sumW[l] > 0.0 ? float(sumWV[l] / sumW[l]) : centre[l];
}

}  // namespace

bool DepthEstimator::smoothResponse(const ByteImage& matte, GrayImage& filteredResponse, WorkProgress* progress) {
    if (!response || !response->sameSize(matte) || !filteredResponse.sameSize(matte)) return true;
    const int w = matte.width, h = matte.height;
    std::vector<std::int64_t> rowCounts(std::size_t(std::max(0, h)), 0);
    parallelRows(h, [&](std::int32_t y) {
        const ColorB* row = matte.pixels() + std::size_t(y) * std::size_t(w);
        std::int64_t n = 0;
        for (int x = 0; x < w; ++x) n += inMatte(row[x]);
        rowCounts[std::size_t(y)] = n;
    });
    std::int64_t mattePixels = 0;
    for (std::int64_t n : rowCounts) mattePixels += n;
    const float sigma = depthSpatialSigma(w, spatialVariance);
    const std::vector<float> range = depthRangeTable(intensityVariance);
    if (chooseDepthFilter(sigma, range, w, h, mattePixels, exactFilter) == DepthFilterKind::Exact)
        return bilateralFilter(matte, filteredResponse, progress);
    return fastBilateralFilter(*response, matte, sigma, range, filteredResponse, progress);
}

bool DepthEstimator::bilateralFilter(const ByteImage& matte, GrayImage& filteredResponse, WorkProgress* progress) {
    if (!response || !response->sameSize(matte) || !filteredResponse.sameSize(matte)) return true;
    const int w = matte.width, h = matte.height;
    const SpatialKernel kernel = buildSpatialKernel(depthSpatialSigma(w, spatialVariance), w, h);
    const std::vector<float> table = depthRangeTable(intensityVariance);
    const FilterInput in{response->pixels(), matte.pixels(), table.data(), &kernel, w, h};
    float* out = filteredResponse.pixels();
    const int rx = kernel.rx, ry = kernel.ry;
    if (progress) progress->start(h);
    // Every row counts once done; once a stop is asked the rest are skipped.
    auto rows = [&](auto&& row) {
        parallelRows(h, [&](std::int32_t y) {
            if (stopRequested(progress)) return;
            row(y);
            advanceWork(progress);
        });
        return !stopRequested(progress);
    };

    // Each window row's taps added in float in dx order, the rows in double
    // in dy order: the same sums whichever thread takes the row and
    // whichever path takes the pixel.
#ifndef VELMORA_SCALAR_ONLY
    const SimdLevel isa = simdLevel();
    if (isa == SimdLevel::Avx512) {
        // Which part of the range table each window row can reach decides how
        // the 16-lane row looks weights up.
        const std::size_t blocks = std::size_t((w + kBilateralBlock - 1) / kBilateralBlock);
        std::vector<float> reachMin(blocks * std::size_t(h)), reachMax(blocks * std::size_t(h));
        parallelRows(h, [&](std::int32_t y) { bilateralReachRow(in.r, w, rx, y, reachMin.data(), reachMax.data()); });
        BilateralInput vin{in.r, in.m, in.range, kernel.rows.data(), rx, ry, w, h};
        vin.reachMin = reachMin.data();
        vin.reachMax = reachMax.data();
        return rows([&](std::int32_t y) { bilateralRowAvx512(vin, y, out + std::size_t(y) * std::size_t(w)); });
    }
    if (isa == SimdLevel::Avx2) {
        const BilateralInput vin{in.r, in.m, in.range, kernel.rows.data(), rx, ry, w, h};
        return rows([&](std::int32_t y) { bilateralRowAvx2(vin, y, out + std::size_t(y) * std::size_t(w)); });
    }
#endif
    return rows([&](std::int32_t y) {
        const std::size_t rowStart = std::size_t(y) * std::size_t(w);
        const ColorB* mrow = in.m + rowStart;
        float* orow = out + rowStart;
        const int dyLo = std::max(-ry, -y), dyHi = std::min(ry, h - 1 - y);
        // Centres whose window spans all 2 rx + 1 columns.
        const int fullLo = rx, fullHi = w - 1 - rx;
        int x = 0;
        while (x < w) {
            if (x >= fullLo && x + kLanes - 1 <= fullHi) {
                int inside = 0;
                for (int l = 0; l < kLanes; ++l) inside += inMatte(mrow[x + l]);
                if (inside > 1) {
                    float lanes[kLanes];
                    filterLanes(in, x, y, dyLo, dyHi, lanes);
                    for (int l = 0; l < kLanes; ++l) orow[x + l] = inMatte(mrow[x + l]) ? lanes[l] : 0.0f;
                    x += kLanes;
                    continue;
                }
            }
            orow[x] = inMatte(mrow[x]) ? filterPixel(in, x, y, dyLo, dyHi) : 0.0f;
            ++x;
        }
    });
}

void DepthEstimator::invertResponse(const GrayImage& filteredResponse, const ByteImage& matte) {
    depth = std::make_unique<GrayImage>(filteredResponse.width, filteredResponse.height);
    if (!filteredResponse.sameSize(matte)) return;
    const int w = matte.width, h = matte.height;
    const float inverse = 1.0f / responseExponent;
    // An exponent of 0 compresses every luminance to 0.5: no shading is left,
    // so the object is flat.
    if (!std::isfinite(inverse)) return;
    const float s = semiSaturation;
    const float below1 = std::nextafter(1.0f, 0.0f);
    const float* f = filteredResponse.pixels();
    const ColorB* m = matte.pixels();
    float* d = depth->pixels();
    parallelRows(h, [&](std::int32_t y) {
        const std::size_t row = std::size_t(y) * std::size_t(w);
        for (std::size_t i = row; i < row + std::size_t(w); ++i) {
            if (!inMatte(m[i])) continue;
            // A saturated response is the brightest the curve can express.
            const float x = std::min(f[i], below1);
            float value = std::pow(s * x / (1.0f - x), inverse);
            if (std::isnan(value)) value = 0.0f;
            d[i] = std::min(value, FLT_MAX);
        }
    });
}

void DepthEstimator::renderDepthDisplay(const GrayImage& filteredResponse, const ByteImage& matte,
                                        ByteImage& display) {
    display.resize(matte.width, matte.height);
    const bool shaded = filteredResponse.sameSize(matte);
    const int w = matte.width, h = matte.height;
    const float* f = filteredResponse.pixels();
    const ColorB* m = matte.pixels();
    ColorB* out = display.pixels();
    parallelRows(h, [&](std::int32_t y) {
        const std::size_t row = std::size_t(y) * std::size_t(w);
        for (std::size_t i = row; i < row + std::size_t(w); ++i) {
            std::uint8_t grey = 0;
            if (shaded && inMatte(m[i])) {
                const float v = 255.0f * f[i];
                grey = v >= 255.0f ? 255 : v > 0.0f ? std::uint8_t(v) : 0;
            }
            out[i] = ColorB{{grey, grey, grey}};
        }
    });
}
