#pragma once
// One row of the depth bilateral filter, in the vector widths the processor
// offers. Each centre's taps are added in the same order as the one-pixel
// loop (each window row in float in dx order, products rounded before they
// are added, then the rows in double in dy order), one centre per lane, so
// every width gives the same bits.

#include <cstddef>

#include "core/image.h"

struct BilateralInput {
    const float* r;        // response, w x h
    const ColorB* m;       // matte, w x h
    const float* range;    // 256 range weights
    const float* kernel;   // spatial weights, rows dy = 0 ... ry of 2 rx + 1
    int rx, ry;
    int w, h;
    // Per row and per block of 16 centres (columns 16 b ... 16 b + 15): the
    // least and greatest response over the columns its windows reach, NaN
    // when a value there is not a number. Only the 16-lane row reads them.
    const float* reachMin = nullptr;
    const float* reachMax = nullptr;
    const float* kernelRow(int dy) const {
        return kernel + std::size_t(dy < 0 ? -dy : dy) * std::size_t(2 * rx + 1) + rx;
    }
};

// Writes all w outputs of row y: the filtered response inside the matte, 0
// outside. Only called when the processor runs the instructions.
void bilateralRowAvx2(const BilateralInput& in, int y, float* out);
void bilateralRowAvx512(const BilateralInput& in, int y, float* out);

// Centres per block of the 16-lane row.
inline constexpr int kBilateralBlock = 16;
// Fills reachMin / reachMax (h x blocks entries each, blocks = ceil(w / 16))
// for row y.
void bilateralReachRow(const float* r, int w, int rx, int y, float* reachMin, float* reachMax);
