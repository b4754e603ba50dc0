/*
 * Applies the gloss curve to a whole picture, range by range. The vector level and the power
 * tables for beta are worked out once, before the split, and shared by the ranges. Each range goes
 * to the vector kernel or pixel by pixel through remapPixel.
 */
#include "material/gloss_remap.h"

#include <cstdint>

#include "core/assertions.h"
#include "core/parallel.h"
#include "core/simd_dispatch.h"
#include "core/vector_math.h"
#include "material/gloss_remap_simd.h"

void remapGloss(const GlossCurve& curve, const ColorImage& source, const GrayImage& luminance, const ByteImage& matte,
                GrayImage& remapped, ColorImage& edited) {
    VELMORA_ASSERT(luminance.sameSize(source) && matte.sameSize(source) && remapped.sameSize(source) &&
                   edited.sameSize(source));
    const ColorF* src = source.pixels();
    const float* lum = luminance.pixels();
    const ColorB* inside = matte.pixels();
    float* out = remapped.pixels();
    ColorF* dst = edited.pixels();
    const SimdLevel level = simdLevel();
    const vmath::GammaTables power = vmath::powerTables(double(curve.beta));
    parallelRange(std::int64_t(source.size()), [&](std::int64_t b, std::int64_t e) {
        // The run is counted from 0, so every pointer moves to b: range [100, 150) becomes 50
        // pixels from src + 100.
        if (level != SimdLevel::Scalar) {
            remapGlossRun(level, curve, power, src + b, lum + b, inside + b, out + b, dst + b, e - b);
            return;
        }
        for (std::int64_t i = b; i < e; ++i) remapPixel(curve, src[i], lum[i], inside[i][2] != 0, out[i], dst[i]);
    });
}
