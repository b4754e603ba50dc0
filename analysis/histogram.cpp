// Log-luminance histogram of the object: bin counts, slopes, the automatic
// highlight threshold, the peak, the bar chart and the "histogram.txt" dump.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <limits>
#include <vector>

#include "analysis/histogram.h"

#include "core/parallel.h"

namespace {

constexpr float kLowestCounted = 0.001f;
constexpr int kChartWidth = 3 * kHistogramBins;
constexpr int kChartHeight = 100;
constexpr std::size_t kBlock = 65536;

// Logs are kept at float precision throughout, so that the lowest object
// pixel lands exactly on bin 0, the highest exactly on the last bin, and
// equal luminances give a step of exactly 0.
float floatLog10(float x) { return float(std::log10(double(x))); }

float binCentre(float logLow, float logStep, int k) {
    return float(std::pow(10.0, double(logLow) + double(k) * double(logStep)));
}

}  // namespace

void writeHistogramText(const Histogram& d, const std::string& path) {
    std::ofstream out(path);
    if (!out) return;  // e.g. a read-only working folder: the dump is optional
    for (int k = 0; k < kHistogramBins; ++k) {
        out << std::setw(20) << binCentre(d.logLow, d.logStep, k);
        out << std::setw(20) << d.counts[k];
        if (k > 0 && k < kHistogramBins - 1) out << std::setw(20) << d.slope[k];
        out << std::endl;
    }
}

bool buildHistogram(const GrayImage& luminance, const ByteImage& matte, Histogram& result) {
    if (luminance.empty() || !matte.sameSize(luminance) || !matte.pixels() || !luminance.pixels()) return false;

    const std::size_t n = luminance.size();
    const float* lum = luminance.pixels();
    const ColorB* mask = matte.pixels();

    // Both passes run over fixed blocks of pixels; minima, maxima and counts
    // combine exactly, so the result does not depend on the thread count.
    const std::int64_t blocks = std::int64_t((n + kBlock - 1) / kBlock);
    auto forEachBlock = [&](auto&& body) {
        parallelRows(std::int32_t(blocks), [&](std::int32_t b) {
            const std::size_t begin = std::size_t(b) * kBlock;
            body(b, begin, std::min(n, begin + kBlock));
        });
    };

    // Range over the object. An infinite luminance would make every bin
    // position meaningless, so it takes no part.
    std::vector<std::array<float, 2>> ranges;
    ranges.resize(std::size_t(blocks));
    forEachBlock([&](std::int32_t b, std::size_t begin, std::size_t end) {
        float maxL = 0.0f;
        float minL = 10000.0f;
        for (std::size_t i = begin; i < end; ++i) {
            if (mask[i][2] == 0) continue;
            const float l = lum[i];
            if (l > maxL && l <= std::numeric_limits<float>::max()) maxL = l;
            if (l < minL) minL = l;
        }
        ranges[b] = {minL, maxL};
    });
    float minL = 10000.0f;
    float maxL = 0.0f;
    for (const auto& r : ranges) {
        minL = std::min(minL, r[0]);
        maxL = std::max(maxL, r[1]);
    }
    // Nothing at or above the lowest counted luminance: no histogram at all.
    if (!(maxL >= kLowestCounted)) return false;

    const float low = minL < kLowestCounted ? kLowestCounted : minL;
    const float newLogLow = floatLog10(low);
    const float logHigh = floatLog10(maxL);
    const float newLogStep = float((double(logHigh) - double(newLogLow)) * (1.0 / 70.0));

    std::vector<std::array<std::int64_t, kHistogramBins>> blockCounts;
    blockCounts.resize(std::size_t(blocks));
    forEachBlock([&](std::int32_t b, std::size_t begin, std::size_t end) {
        std::array<std::int64_t, kHistogramBins>& counts = blockCounts[b];
        counts.fill(0);
        for (std::size_t i = begin; i < end; ++i) {
            if (mask[i][2] == 0) continue;
            const float l = lum[i];
            if (!(l >= kLowestCounted) || l > maxL) continue;
            int bin = 0;
            if (newLogStep > 0.0f) {
                const double t = (double(floatLog10(l)) - double(newLogLow)) / double(newLogStep);
                if (!(t > -0.5 && t < double(kHistogramBins) + 0.5)) continue;
                bin = t > 0.0 ? int(t + 0.5) : int(t - 0.5);
            }
            // A single luminance (step 0) puts every pixel on the lowest bin.
            if (bin >= 0 && bin < kHistogramBins) ++counts[bin];
        }
    });
    std::array<std::int64_t, kHistogramBins> counts{};
    for (const auto& bc : blockCounts)
        for (int k = 0; k < kHistogramBins; ++k) counts[k] += bc[k];

    std::array<std::int32_t, kHistogramBins> newCounts{};
    for (int k = 0; k < kHistogramBins; ++k)
        newCounts[k] = std::int32_t(std::min<std::int64_t>(counts[k], std::numeric_limits<std::int32_t>::max()));

    std::array<float, kHistogramBins> slope{};
    for (int k = 1; k < kHistogramBins - 1; ++k)
        slope[k] = float(double(std::int64_t(newCounts[k + 1]) - std::int64_t(newCounts[k - 1])) * 0.5);

    // Steepest fall; the lowest bin wins a tie.
    float runMin = 1.0e7f;
    int kFall = 0;
    for (int k = 1; k < kHistogramBins - 1; ++k) {
        if (slope[k] < runMin) {
            runMin = slope[k];
            kFall = k;
        }
    }
    // Most populated bin; the lowest bin wins a tie.
    std::int32_t cMax = 0;
    int kPeak = 0;
    for (int k = 0; k < kHistogramBins; ++k) {
        if (newCounts[k] > cMax) {
            cMax = newCounts[k];
            kPeak = k;
        }
    }

    result.counts = newCounts;
    result.slope = slope;
    result.maxLuminance = maxL;
    result.logLow = newLogLow;
    result.logStep = newLogStep;
    result.autoThreshold = binCentre(result.logLow, result.logStep, kFall);
    result.peakLuminance = binCentre(result.logLow, result.logStep, kPeak);

    // Bar chart: light grey, blue bars rising from row 0; the peak bar is
    // 99 or 100 rows tall.
    ByteImage& chart = result.picture;
    chart.resize(kChartWidth, kChartHeight);
    std::memset(static_cast<void*>(chart.pixels()), 204, chart.size() * sizeof(ColorB));
    const float s = float(double(cMax) * double(0.01010101f));
    const double inv = 1.0 / double(s);
    for (int k = 0; k < kHistogramBins; ++k) {
        const double h = double(result.counts[k]) * inv;
        if (!(h > 0.0)) continue;
        for (int r = 0; r < kChartHeight && double(r) < h; ++r) {
            for (int c = 3 * k; c < 3 * k + 3; ++c) {
                ColorB& p = chart.at(c, r);
                p[0] = 255;
                p[1] = 0;
                p[2] = 0;
            }
        }
    }
    return true;
}
