#pragma once
// The two weights of the depth filter, shared by its exact and fast forms:
// the spatial Gaussian's width and reach, and the range table indexed by the
// quantised response difference trunc(255 |v - centre|).

#include <vector>

// Spatial deviation on a picture width pixels wide: (width x spatialVariance)^2.
float depthSpatialSigma(int width, float spatialVariance);

// The window's half-width max(1, round(2.6 sigma)) (halves away from zero);
// 0 for a sigma below 1e-9 or not a number (the 1 x 1 window). Kept in
// double: hand-edited values can make it far wider than any picture.
double depthHalfWidth(float sigma);

// 256 range weights; entry k for the difference k / 255.
std::vector<float> depthRangeTable(float sigmaR);

// The range table's index for a neighbour v around centre c.
inline unsigned depthRangeIndex(float v, float c) {
    const float q = 255.0f * (v > c ? v - c : c - v);
    return q < 255.0f ? unsigned(q) : 255u;
}
