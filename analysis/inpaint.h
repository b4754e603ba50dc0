#pragma once
// The background behind the object: each object pixel filled from its
// mirror images about the object's left and right edges, then blurred.

#include "core/image.h"

// mirrorFill becomes the source with the object filled in, inpainted that
// picture blurred with a Gaussian of sigma. False, touching neither, when
// the matte is not the source's size or sigma is not a usable blur.
bool inpaintBackground(const ColorImage& source, const ByteImage& matte, float sigma, ColorImage& mirrorFill,
                       ColorImage& inpainted);
