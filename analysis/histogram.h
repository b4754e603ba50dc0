#pragma once
// Log-luminance histogram of the object: bin counts, slopes, the automatic
// highlight threshold, the peak and the bar chart.

#include <array>
#include <cstdint>
#include <string>

#include "core/image.h"

inline constexpr int kHistogramBins = 71;

struct Histogram {
    std::array<std::int32_t, kHistogramBins> counts{};
    std::array<float, kHistogramBins> slope{};
    float autoThreshold = 0.0f;
    float peakLuminance = 0.0f;
    float logLow = 0.0f;
    float maxLuminance = 0.0f;
    float logStep = 0.0f;
    ByteImage picture;  // the bar chart
};

// The histogram of the luminances inside the matte (both the same size);
// false, with result untouched, when there is none (nothing at or above the
// lowest counted luminance).
bool buildHistogram(const GrayImage& luminance, const ByteImage& matte, Histogram& result);

// The table of bin centres, counts and slopes; a file that cannot be
// written is skipped.
void writeHistogramText(const Histogram& histogram, const std::string& path);
