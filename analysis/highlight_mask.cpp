// The highlight mask: object pixels at or above a luminance threshold.

#include "analysis/highlight_mask.h"

#include <cstdint>

#include "core/parallel.h"

bool buildHighlightMask(const GrayImage& luminance, const ByteImage& matte, float threshold, ByteImage& target) {
    const std::int32_t w = luminance.width;
    const std::int32_t h = luminance.height;
    // The matte and the luminance are read with the same pixel index.
    if (luminance.empty() || !matte.sameSize(w, h) || !matte.pixels() || !luminance.pixels()) return false;

    target.resize(w, h);
    const float* lum = luminance.pixels();
    const ColorB* inside = matte.pixels();
    ColorB* out = target.pixels();
    parallelRange(std::int64_t(target.size()), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            // A luminance that does not compare (NaN) is never a highlight.
            const std::uint8_t v = (inside[i][2] != 0 && lum[i] >= threshold) ? 255 : 0;
            out[i][0] = v;
            out[i][1] = v;
            out[i][2] = v;
        }
    });
    return true;
}
