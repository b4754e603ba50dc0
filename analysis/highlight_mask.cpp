// The highlight mask: object pixels at or above a luminance threshold.

#include <cstdint>

#include "core/edit_document.h"
#include "core/parallel.h"

bool EditDocument::buildHighlightMask(float threshold, ByteImage& target) const {
    const std::int32_t w = sourceImage.width;
    const std::int32_t h = sourceImage.height;
    // The matte and the luminance are read with the picture's pixel index.
    if (sourceImage.empty() || !matte.sameSize(w, h) || !sourceLuminance.sameSize(w, h) || !matte.pixels() ||
        !sourceLuminance.pixels())
        return false;

    target.resize(w, h);
    const float* lum = sourceLuminance.pixels();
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

void EditDocument::setHighlightThreshold(float threshold) {
    HL_LMIN = threshold;
    DO_HL = buildHighlightMask(threshold, highlightMask);
}
