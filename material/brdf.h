#pragma once
// Re-shading of the object with the isotropic Ward reflectance, lit by the
// sampled environment lights.

#include "core/image.h"
#include "material/brdf_model.h"

// out (resized to the source's) holds the source outside the matte and the
// model's shading of each object pixel's normal, seen from viewDistance in
// front of the picture, inside it. False, with out untouched, when the
// matte or the normals are not the source's size, a parameter is not
// finite, the roughness not positive or the distance not a positive number.
bool shadeBrdf(const BrdfModel& model, const ColorImage& source, const ByteImage& matte, const ColorImage& normals,
               float viewDistance, ColorImage& out);
