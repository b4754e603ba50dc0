#pragma once
// Which form of the depth filter a run takes: the tap-by-tap one whenever it
// is quick or the user asks for it, else the grid one (shape/fast_bilateral).

#include <cstdint>
#include <vector>

enum class DepthFilterKind { Exact, Fast };

// Taps the tap-by-tap filter adds on a w x h picture: its window, cut to
// the picture's reach, times the matte pixels.
double exactFilterTaps(float sigma, int w, int h, std::int64_t mattePixels);

// Up to this many taps the tap-by-tap filter takes about 0.1 s on 15 cores
// and 0.5 s on 2 (about 0.09 ns a tap on one core, with 16-lane vectors).
inline constexpr double kExactFilterTapLimit = 1e10;

// Exact when asked for, when within the limit above, or when the grid
// filter would not be quicker (narrow windows on huge pictures).
DepthFilterKind chooseDepthFilter(float sigma, const std::vector<float>& rangeTable, int w, int h,
                                  std::int64_t mattePixels, bool exactRequested);
