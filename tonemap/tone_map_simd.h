#pragma once
// Vector kernels of the local operator's base layer.

#include <cstddef>
#include <cstdint>

#include "core/simd_dispatch.h"
#include "tonemap/gamma_bytes.h"

namespace tonemap_simd {

// Columns of padding left of column 0 in the padded log-luminance rows; the
// row stride must leave at least kPadRight zero columns right of the last one.
inline constexpr int kPadLeft = 16;
inline constexpr int kPadRight = 16 + 13;
inline constexpr int kRadius = 13;

// Whether every difference of two of these log-luminances is 0 or lies in
// [2^-104, 2^126], where the quotient by the range deviation needs no division.
bool differencesAvoidExtremes(const float* ell, std::size_t n);
// Whether no two of these log-luminances lie more than 15 apart, so that no
// weight's exponent falls below the vector exp's easy range.
bool differencesStaySmall(const float* ell, std::size_t n);

// base(x, y) for one row: the range-weighted mean of the 27 x 27 window,
// summed per pixel exactly as the scalar loop does. `ell` and `ellD` point at
// column 0 of row 0 of the same padded rows in float and in double; `kernel`
// holds the 27 x 27 weights as doubles.
void baseRow(SimdLevel level, bool exactProduct, bool smallRange, const float* ell, const double* ellD, std::ptrdiff_t stride,
             std::int32_t width, std::int32_t height, std::int32_t y, const double* kernel, float* base);

// A tile keeps each pixel's weights towards the row k below it (k = 1 .. 13)
// until that row reads them: k + 1 rows of them for each k, 27 weights of S
// columns each (a row's weights for distance k are read k rows later).
inline constexpr int kStoredRows = kRadius * (kRadius + 3) / 2;
// First stored row for distance k.
inline constexpr int storedRowsBefore(int k) { return (k - 1) * (k + 2) / 2; }
// Columns of a tile must be a multiple of this.
inline constexpr int kTileStep = 16;
// Doubles of the stored weights for tiles S columns wide.
inline std::size_t storedSize(std::int32_t S) {
    return std::size_t(kStoredRows) * std::size_t(2 * kRadius + 1) * std::size_t(S);
}
// Doubles of a tile's weight store: the stored weights, then the weights
// within the current row between each pixel from kTileStep left of the tile
// to its end and the pixel d = 1 .. 13 to its right.
inline std::size_t ringSize(std::int32_t S) {
    return storedSize(S) + std::size_t(kRadius) * std::size_t(S + kTileStep);
}

// Row y of the base layer inside the tile of columns [xs, xs + S) whose rows
// start at yb, for pictures whose differences avoid the extremes and whose
// spatial kernel is symmetric. The tile's rows must be done in order, each
// with the same `ring` (ringSize(S) doubles); `base` is row y's output.
// inRange: tileRoundsInRange holds for the tile, so that its sums may be
// rounded to float the cheaper way.
void baseTileRow(SimdLevel level, bool smallRange, bool inRange, const float* ell, const double* ellD,
                 std::ptrdiff_t stride, std::int32_t width, std::int32_t height, std::int32_t xs, std::int32_t S,
                 std::int32_t yb, std::int32_t y, const double* kernel, double* ring, float* base);

// Whether, for the tile of columns [xs, xs + S) and rows [yb, ye), every
// partial sum of every pixel's base is 0 or a normal float, so that the tile
// may take baseTileRow's inRange: no weight between two logs of its window
// (13 more on every side) is so small that w l(n), or w itself, falls below
// 2^-73 in magnitude unless it is 0. Then a nonzero sum of a running float
// and such a term is at least 2^-125 in magnitude (where the two nearly
// cancel, both are multiples of 2^-125); the sums stay below the largest
// |log| times the sum of the weights, far below 2^127.
// `kernel` holds the 27 x 27 spatial weights.
bool tileRoundsInRange(const float* ell, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
                       std::int32_t xs, std::int32_t S, std::int32_t yb, std::int32_t ye, const double* kernel);

// lw[i] = luminanceOf(pixel i) for n pixels given as flat blue, green, red runs.
void luminance(SimdLevel level, const float* src, std::size_t n, float* lw);

// ld[i] = curve(float(scale * lw[i]), white), the photographic curve.
void curve(SimdLevel level, const float* lw, std::size_t n, float scale, float white, float* ld);
// r[i] = ld[i] / (lw[i] + epsilon) in double, the colour step's ratio.
void ratio(SimdLevel level, const float* lw, const float* ld, std::size_t n, double* r);

// toByte of the colour step for n pixels, the bytes by arithmetic with the
// table for values next to a step (the table must be usable and allow the
// arithmetic path): src and dst are flat blue, green, red runs.
void colourBytes(SimdLevel level, const float* src, const float* lw, const float* ld, std::size_t n,
                 const gammabytes::Table& table, std::uint8_t* dst);

// The colour step for n pixels: src and dst are flat blue, green, red runs.
void colour(SimdLevel level, const float* src, const float* lw, const float* ld, std::size_t n, double gamma,
            float* dst);

}  // namespace tonemap_simd
