/*
 * Estimates the tap-by-tap filter's cost, and picks the grid filter only when that cost exceeds
 * the limit and the grid's own estimate is lower.
 */
#include "shape/depth_filter_choice.h"

#include <algorithm>

#include "shape/depth_filter_kernels.h"
#include "shape/fast_bilateral.h"

double exactFilterTaps(float sigma, int w, int h, std::int64_t mattePixels) {
    const double half = depthHalfWidth(sigma);
    // A half-width of 260 on a picture 101 wide is cut to 100, so 201 columns count.
    const double rx = std::min(half, double(std::max(0, w - 1))), ry = std::min(half, double(std::max(0, h - 1)));
    return (2.0 * rx + 1.0) * (2.0 * ry + 1.0) * double(mattePixels);
}

DepthFilterKind chooseDepthFilter(float sigma, const std::vector<float>& rangeTable, int w, int h,
                                  std::int64_t mattePixels, bool exactRequested) {
    if (exactRequested) return DepthFilterKind::Exact;
    const double taps = exactFilterTaps(sigma, w, h, mattePixels);
    // An empty matte gives 0 taps and ends here, before the grid's work is estimated.
    if (!(taps > kExactFilterTapLimit)) return DepthFilterKind::Exact;
    return fastBilateralWork(sigma, rangeTable, w, h, mattePixels) < taps ? DepthFilterKind::Fast
                                                                          : DepthFilterKind::Exact;
}
