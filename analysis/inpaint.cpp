#include "analysis/inpaint.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "analysis/convolve.h"
#include "core/parallel.h"

namespace {

// Far beyond the panel's range; larger values can only come from a
// hand-edited project and would make the kernel itself enormous.
constexpr float kLargestBlurSigma = 1.0e5f;

std::int32_t clampColumn(std::int64_t x, std::int32_t width) {
    return std::int32_t(std::clamp<std::int64_t>(x, 0, std::int64_t(width) - 1));
}

}  // namespace

bool inpaintBackground(const ColorImage& source, const ByteImage& matte, float sigma, ColorImage& mirrorFill,
                       ColorImage& inpainted) {
    if (source.empty() || !matte.sameSize(source)) return false;
    if (!(sigma <= kLargestBlurSigma)) return false;  // also refuses NaN

    std::vector<float> kernel;
    try {
        kernel = gaussianKernel1D(sigma);
    } catch (const std::exception&) {
        return false;
    }

    const std::int32_t w = source.width;
    const std::int32_t h = source.height;
    mirrorFill.resize(w, h);

    // Column range of the whole object (not per row). Per-row extremes are
    // combined afterwards; min and max do not depend on the order.
    std::vector<std::int32_t> rowFirst(std::size_t(h), w);
    std::vector<std::int32_t> rowLast(std::size_t(h), 0);
    const ColorB* mattePixels = matte.pixels();
    parallelRows(h, [&](std::int32_t i) {
        const ColorB* row = mattePixels + std::size_t(i) * std::size_t(w);
        std::int32_t first = w, last = 0;
        for (std::int32_t j = 0; j < w; ++j)
            if (row[j][2] != 0) {
                first = std::min(first, j);
                last = std::max(last, j);
            }
        rowFirst[std::size_t(i)] = first;
        rowLast[std::size_t(i)] = last;
    });
    std::int32_t a = w, b = 0;
    for (std::int32_t i = 0; i < h; ++i) {
        a = std::min(a, rowFirst[std::size_t(i)]);
        b = std::max(b, rowLast[std::size_t(i)]);
    }

    // Each object pixel blends its mirror images about the two edges of the
    // range, with crossed weights: the mirror about the left edge counts more
    // toward the right edge. A one-column object takes both halves equally.
    const std::int32_t span = b - a;
    const ColorF* src = source.pixels();
    ColorF* fill = mirrorFill.pixels();
    parallelRows(h, [&](std::int32_t i) {
        const std::size_t rowStart = std::size_t(i) * std::size_t(w);
        const ColorB* m = mattePixels + rowStart;
        const ColorF* s = src + rowStart;
        ColorF* f = fill + rowStart;
        for (std::int32_t j = 0; j < w; ++j) {
            if (m[j][2] == 0) {
                f[j] = s[j];
                continue;
            }
            float weightLeft = 0.5f, weightRight = 0.5f;
            if (span != 0) {
                weightLeft = float(j - a) / float(span);
                weightRight = float(b - j) / float(span);
            }
            const ColorF& left = s[clampColumn(2 * std::int64_t(a) - j, w)];
            const ColorF& right = s[clampColumn(2 * std::int64_t(b) - j, w)];
            for (int e = 0; e < 3; ++e) f[j][e] = weightLeft * left[e] + weightRight * right[e];
        }
    });

    convolveSeparableInto(mirrorFill, kernel, inpainted);
    return true;
}
