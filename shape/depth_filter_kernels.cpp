/*
 * Derives the spatial deviation, the window's half-width and the range table from the settings, so
 * that both filter forms weigh neighbours alike.
 */
#include "shape/depth_filter_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/image.h"

float depthSpatialSigma(int width, float spatialVariance) {
    // At variance 0.004 a width of 1000 gives p = 4 and sigma 16, hence a half-width of 42.
    const float p = float(width) * spatialVariance;
    return p * p;
}

double depthHalfWidth(float sigma) {
    if (!(sigma >= 1e-9f)) return 0.0;
    return std::max(1.0, std::trunc(double(2.6f) * double(sigma) + 0.5));
}

std::vector<float> depthRangeTable(float sigmaR) {
    std::vector<float> table(256);
    for (int k = 0; k < 256; ++k) {
        const float x = float(k) / 255.0f;
        float w = float(gaussianWeight(x, sigmaR));
        // A zero deviation: no difference keeps full weight, any other none.
        if (!(w >= 0.0f)) w = k == 0 ? 1.0f : 0.0f;
        table[std::size_t(k)] = w;
    }
    return table;
}
