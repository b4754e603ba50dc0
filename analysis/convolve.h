#pragma once
// Separable blur whose weights are renormalised at the picture's borders, so
// edges neither darken nor read outside the picture.

#include <vector>

#include "core/image.h"

// Horizontal pass, then vertical pass. Weight l of an n-tap kernel applies at
// offset l - n/2; each output is S x (1/K), S and K summed over the taps that
// fall inside the picture, in tap order. An empty kernel leaves the picture as
// it is.
ColorImage convolveSeparable(const ColorImage& image, const std::vector<float>& kernel);

// The same blur written into `out` (resized to the picture's size, so a
// buffer of that size is reused). `out` may be `image` itself: the picture is
// read only by the horizontal pass, which finishes before `out` is written.
void convolveSeparableInto(const ColorImage& image, const std::vector<float>& kernel, ColorImage& out);
