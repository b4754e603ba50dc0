#pragma once
// Small scenes put straight into the one document for the page tests: a
// grey picture whose luminance follows a function, and a matte.

#include <functional>

#include "core/edit_document.h"
#include "core/image.h"

// Resets the document, then fills the picture (grey, luminance lum(x, y)),
// its luminance, its display and a matte marking inside(x, y).
inline void putScene(int w, int h, const std::function<float(int, int)>& lum,
                     const std::function<bool(int, int)>& inside) {
    EditDocument& doc = theDocument();
    doc.reset();
    doc.sourceImage = ColorImage(w, h);
    doc.matte = ByteImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = lum(x, y);
            doc.sourceImage.at(x, y) = ColorF{{v, v, v}};
            const std::uint8_t m = inside(x, y) ? 255 : 0;
            doc.matte.at(x, y) = ColorB{{m, m, m}};
        }
    doc.sourceLuminance = luminance(doc.sourceImage);
    doc.renderSourceDisplay();
}

// Number of mask pixels that are set (all three bytes 255).
inline int maskCount(const ByteImage& mask) {
    int n = 0;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i][0] == 255 && mask[i][1] == 255 && mask[i][2] == 255) ++n;
    return n;
}
