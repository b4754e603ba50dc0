#pragma once
// Straight, single-threaded transcriptions of the tone-mapping formulas, to
// check the library's versions against.

#include "core/image.h"

namespace oracle {

struct ToneMapResult {
    ColorImage out;
    GrayImage displayLuminance;
};

ToneMapResult toneMapPreview(const ColorImage& in, float key, float white);
ToneMapResult toneMapFull(const ColorImage& in, float key, float white);

}  // namespace oracle
