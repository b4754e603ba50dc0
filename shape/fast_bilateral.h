#pragma once
// The depth filter for wide windows, at a cost that does not grow with the
// window. The range weight of a neighbour depends only on its response level
// relative to the centre's, so the window's two sums are taken once per
// response level, on a coarse grid, and read back at each centre between
// the two levels around its value:
//
//  - Neighbours are binned by level k = trunc(255 v); for a centre on level
//    l every neighbour of bin k has the same range weight. A centre between
//    levels l and l + 1 weighs each neighbour with one of those two levels'
//    weights, depending on where the neighbour sits inside its bin; the sums
//    are interpolated linearly between the two levels. Neighbours that are
//    exactly 0 (everything outside the matte) are kept apart and weighed
//    with the centre's own range weight, as the tap-by-tap filter does.
//  - Each grid cell keeps, per bin, the count, the sum of values and their
//    first moments across and down the cell, so the window's sums over the
//    cell are exact for content that varies linearly inside it; the spatial
//    weights are the window's own (truncated at the half-width, the picture's
//    borders skipped), summed over the cell.
//  - The sums are taken at grid nodes one cell apart and interpolated to
//    each centre with cubic Lagrange weights.
// Only matte pixels are filtered; everything else becomes 0.

#include <cstdint>
#include <vector>

#include "core/image.h"
#include "core/work_progress.h"

// Grid cell side, in pixels, for a spatial deviation sigma on a w x h
// picture: odd, at least 1.
int fastBilateralCellSize(float sigma, int w, int h);

// About how long the fast filter takes on a w x h picture with mattePixels
// in the matte at sigma with these range weights, all response levels
// assumed, counted in taps of the tap-by-tap filter on the same cores; for
// the choice between the two filters.
double fastBilateralWork(float sigma, const std::vector<float>& rangeTable, int w, int h, std::int64_t mattePixels);

// The depth filter of response (values in [0, 1], 0 outside the matte)
// inside the matte, written to out (the matte's size; 0 outside the matte).
// rangeTable holds the 256 range weights. Returns false when progress asks
// for a stop; out is then incomplete.
bool fastBilateralFilter(const GrayImage& response, const ByteImage& matte, float sigma,
                         const std::vector<float>& rangeTable, GrayImage& out, WorkProgress* progress = nullptr);
