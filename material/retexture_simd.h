#pragma once
// The re-texturing per-pixel pass (lookup position, bilinear sample and
// composition) on the vector units, bit for bit what TexCoordMap,
// sampleBilinear and the scalar composition give. The row functions cover
// whole blocks of pixels from the start of the row and return how many they
// did; the caller finishes the row with its scalar loop.

#include <cstddef>
#include <cstdint>

#include "core/image.h"
#include "core/simd_dispatch.h"
#include "material/retexture.h"

namespace retexture_simd {

// One picture row of the pass; the pointers are at the row's first pixel.
struct Row {
    TexCoordMap map;
    const ColorImage* target = nullptr;  // looked up; the map's size
    const ColorB* inside = nullptr;      // the matte: red byte non-zero
    const ColorF* gradients = nullptr;
    const ColorF* source = nullptr;      // Transparency: the picture
    const float* luminance = nullptr;    // External Texture: display luminance
    ColorF* out = nullptr;
    std::int32_t width = 0;
    std::int32_t y = 0;
    float keep = 0.0f;
    float weight[3] = {0.0f, 0.0f, 0.0f};  // glass tint, or texture gain
};

// Whether the vector rows can look this target up: texel indices in 32 bits
// and sizes that are exact as floats.
bool takes(const ColorImage& target);

// out = keep * source + weight * sample inside the object, the source
// elsewhere; brightest is raised to the largest element composed inside.
std::int32_t transparentRow(SimdLevel level, const Row& row, float& brightest);
// out = clamp(weight * sample * luminance + keep * out) inside the object;
// the rest of the row is left as it is.
std::int32_t externalRow(SimdLevel level, const Row& row);

// out[i] = TexCoordMap::wrap(dividend[i], size), size at least 1.
void wrap(SimdLevel level, const float* dividend, std::int32_t size, float* out, std::size_t n);

}  // namespace retexture_simd
