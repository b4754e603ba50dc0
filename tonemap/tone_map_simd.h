#pragma once
// Vector kernels of the local operator's base layer.

#include <cstddef>
#include <cstdint>

#include "core/simd_dispatch.h"

namespace tonemap_simd {

// Columns of padding left of column 0 in the padded log-luminance rows; the
// row stride must leave at least kPadLeft + 8 zero columns right of the last one.
inline constexpr int kPadLeft = 16;
inline constexpr int kRadius = 13;

// base(x, y) for one row: the range-weighted mean of the 27 x 27 window,
// summed per pixel exactly as the scalar loop does. `ell` points at column 0
// of row 0 of the padded rows; `kernel` holds the 27 x 27 weights as doubles.
void baseRow(SimdLevel level, const float* ell, std::ptrdiff_t stride, std::int32_t width,
             std::int32_t height, std::int32_t y, const double* kernel, float* base);

}  // namespace tonemap_simd
