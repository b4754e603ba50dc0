// Re-texturing: the object as tinted glass over the displaced background, or
// wrapped in an external texture shaded by the picture's own luminance.

#include "material/retexture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/assertions.h"
#include "core/parallel.h"
#include "core/simd_dispatch.h"
#include "core/vector_math.h"
#include "material/retexture_simd.h"

void computeTexCoords(const ByteImage& matte, const ColorImage& gradients, const TexCoordMap& map,
                      TexCoordImage& coords) {
    coords = TexCoordImage(matte.width, matte.height);
    if (matte.empty() || !gradients.sameSize(matte) || map.targetWidth <= 0 || map.targetHeight <= 0) return;
    const std::int32_t W = matte.width;
    parallelRows(matte.height, [&](std::int32_t y) {
        const std::size_t row = std::size_t(y) * std::size_t(W);
        for (std::int32_t x = 0; x < W; ++x)
            if (matte[row + std::size_t(x)][2] != 0)
                coords[row + std::size_t(x)] = map(gradients[row + std::size_t(x)], y, x);
    });
}

ColorF sampleBilinear(const ColorImage& target, double x, double y) {
    ColorF out;
    if (target.empty()) return out;
    const std::int32_t TW = target.width, TH = target.height;
    if (!(x > 0.0)) x = 0.0;
    if (!(y > 0.0)) y = 0.0;
    // Compared before converting, so that a huge coordinate never overflows.
    // On the last column or row both taps are the same texel, so its weight
    // is taken whole rather than as (1 - f) + f.
    std::int32_t x0 = TW - 1, x1 = TW - 1, y0 = TH - 1, y1 = TH - 1;
    double fx = 0.0, fy = 0.0;
    if (x < double(TW - 1)) {
        x0 = std::int32_t(std::floor(x));
        x1 = x0 + 1;
        fx = x - double(x0);
    }
    if (y < double(TH - 1)) {
        y0 = std::int32_t(std::floor(y));
        y1 = y0 + 1;
        fy = y - double(y0);
    }
    const ColorF& a = target.at(x0, y0);
    const ColorF& b = target.at(x1, y0);
    const ColorF& c = target.at(x0, y1);
    const ColorF& d = target.at(x1, y1);
    for (int e = 0; e < 3; ++e)
        out[e] = float((1.0 - fy) * ((1.0 - fx) * double(a[e]) + fx * double(b[e])) +
                       fy * ((1.0 - fx) * double(c[e]) + fx * double(d[e])));
    return out;
}

void wrapTexture(const RetextureShape& shape, const GrayImage& displayLuminance, const ColorImage& textureImage,
                 const RetextureLook& look, ColorImage& mapped) {
    VELMORA_ASSERT(shape.matte.sameSize(mapped) && shape.gradients.sameSize(mapped) &&
                   displayLuminance.sameSize(mapped) && !textureImage.empty());
    const std::int32_t W = mapped.width, H = mapped.height;
    const TexCoordMap map{look.scalarS, look.scale, textureImage.width, textureImage.height};
    const float* gain = look.weight;
    const float keep = look.keep;

    const ColorB* inside = shape.matte.pixels();
    const ColorF* grad = shape.gradients.pixels();
    const float* ld = displayLuminance.pixels();
    ColorF* out = mapped.pixels();
    const SimdLevel rows = retexture_simd::takes(textureImage) ? simdLevel() : SimdLevel::Scalar;
    parallelRows(H, [&](std::int32_t y) {
        const std::size_t row = std::size_t(y) * std::size_t(W);
        // Whole vector blocks first; this loop finishes the row.
        std::int32_t x = 0;
        if (rows != SimdLevel::Scalar) {
            const retexture_simd::Row r{.map = map, .target = &textureImage, .inside = inside + row,
                                        .gradients = grad + row, .luminance = ld + row, .out = out + row,
                                        .width = W, .y = y, .keep = keep, .weight = {gain[0], gain[1], gain[2]}};
            x = retexture_simd::externalRow(rows, r);
        }
        for (; x < W; ++x) {
            const std::size_t p = row + std::size_t(x);
            if (inside[p][2] == 0) continue;
            const TexCoord tc = map(grad[p], y, x);
            const ColorF t = sampleBilinear(textureImage, tc.u, tc.v);
            for (int c = 0; c < 3; ++c) {
                float v = gain[c] * t[c] * ld[p] + keep * out[p][c];
                if (!(v > 0.0f)) v = 0.0f;  // also not a number
                else if (v >= 1.0f) v = 1.0f;
                out[p][c] = v;
            }
        }
    });

}

void composeGlass(const ColorImage& sourceImage, const RetextureShape& shape, const ColorImage& inpaintedImage,
                  const ByteImage* highlightMask, const RetextureLook& look, ColorImage& retextureImage) {
    VELMORA_ASSERT(shape.matte.sameSize(sourceImage) && shape.gradients.sameSize(sourceImage) &&
                   (!highlightMask || highlightMask->sameSize(sourceImage)));
    const std::int32_t W = sourceImage.width, H = sourceImage.height;
    retextureImage.resize(W, H);

    const TexCoordMap map{look.scalarS, look.scale, inpaintedImage.width, inpaintedImage.height};
    const float* glass = look.weight;
    const float keep = look.keep;

    const ColorB* inside = shape.matte.pixels();
    const ColorF* grad = shape.gradients.pixels();
    const ColorF* src = sourceImage.pixels();
    ColorF* out = retextureImage.pixels();
    // Brightest composed element, per row and then over rows: a maximum does
    // not depend on the order it is taken in.
    std::vector<float> rowMax(std::size_t(H), 0.0f);
    const SimdLevel rows = retexture_simd::takes(inpaintedImage) ? simdLevel() : SimdLevel::Scalar;
    parallelRows(H, [&](std::int32_t y) {
        const std::size_t row = std::size_t(y) * std::size_t(W);
        float m = 0.0f;
        // Whole vector blocks first; this loop finishes the row.
        std::int32_t x = 0;
        if (rows != SimdLevel::Scalar) {
            const retexture_simd::Row r{.map = map, .target = &inpaintedImage, .inside = inside + row,
                                        .gradients = grad + row, .source = src + row, .out = out + row,
                                        .width = W, .y = y, .keep = keep, .weight = {glass[0], glass[1], glass[2]}};
            x = retexture_simd::transparentRow(rows, r, m);
        }
        for (; x < W; ++x) {
            const std::size_t p = row + std::size_t(x);
            if (inside[p][2] == 0) {
                out[p] = src[p];
                continue;
            }
            const TexCoord tc = map(grad[p], y, x);
            const ColorF b = sampleBilinear(inpaintedImage, tc.u, tc.v);
            for (int c = 0; c < 3; ++c) out[p][c] = keep * src[p][c] + glass[c] * b[c];
            for (int c = 2; c >= 0; --c)
                if (out[p][c] > m) m = out[p][c];
        }
        rowMax[std::size_t(y)] = m;
    });
    float top = 0.0f;
    for (const float m : rowMax)
        if (m > top) top = m;

    // With nothing brighter than 0 inside the object there is nothing to darken.
    if (look.blackGlass && top > 0.0f) {
        const float inv = 1.0f / top;
        const vmath::GammaTables power = vmath::powerTables(double(1.2f));
        const SimdLevel level = simdLevel();
        // Each positive element inside the object becomes float(top *
        // pow(v / top, 1.2)); a negative one has no real power and stays.
        // A long run of object pixels is powered in place, where its elements
        // lie side by side; short runs (a ragged matte) are gathered into a
        // block first. Each element depends on itself alone, so the grouping
        // does not change any result.
        parallelRows(H, [&](std::int32_t y) {
            constexpr std::int32_t kLongRun = 16;
            constexpr std::size_t kGathered = 3 * 512;
            float gathered[kGathered];
            float* where[kGathered];
            std::size_t m = 0;
            const auto flush = [&] {
                vmath::scaledPowOfPositivesInPlace(level, gathered, m, inv, power, double(top));
                for (std::size_t i = 0; i < m; ++i) *where[i] = gathered[i];
                m = 0;
            };
            const std::size_t row = std::size_t(y) * std::size_t(W);
            for (std::int32_t x = 0; x < W;) {
                while (x < W && inside[row + std::size_t(x)][2] == 0) ++x;
                const std::int32_t start = x;
                while (x < W && inside[row + std::size_t(x)][2] != 0) ++x;
                if (x - start >= kLongRun) {
                    vmath::scaledPowOfPositivesInPlace(level, out[row + std::size_t(start)].v,
                                                       3 * std::size_t(x - start), inv, power, double(top));
                    continue;
                }
                for (std::int32_t p = start; p < x; ++p)
                    for (int c = 0; c < 3; ++c) {
                        if (m == kGathered) flush();
                        float& e = out[row + std::size_t(p)][c];
                        gathered[m] = e;
                        where[m++] = &e;
                    }
            }
            flush();
        });
    }

    if (highlightMask) {
        const ColorB* hl = highlightMask->pixels();
        parallelRange(std::int64_t(sourceImage.size()), [&](std::int64_t b, std::int64_t e) {
            for (std::int64_t p = b; p < e; ++p)
                if (hl[p][2] != 0) out[p] = src[p];
        });
    }
}
