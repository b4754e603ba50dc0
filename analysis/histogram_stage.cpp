/*
 * Builds the histogram in a local object and copies it into the document only on success, so a
 * failure keeps the previous values.
 */
#include <utility>

#include "analysis/histogram.h"
#include "core/edit_document.h"

bool EditDocument::computeHistogram() {
    if (sourceImage.empty() || !sourceLuminance.sameSize(sourceImage)) return false;
    Histogram h;
    if (!buildHistogram(sourceLuminance, matte, h)) return false;
    histogramCounts = h.counts;
    histogramSlope = h.slope;
    maxLuminance = h.maxLuminance;
    logLow = h.logLow;
    logStep = h.logStep;
    autoThreshold = h.autoThreshold;
    peakLuminance = h.peakLuminance;
    histogramReady = true;
    histogramPicture = std::move(h.picture);
    // The chart has already been moved out of h; the dump reads only counts, slopes and the log
    // range.
    writeHistogramText(h, histogramTextPath);
    return true;
}
