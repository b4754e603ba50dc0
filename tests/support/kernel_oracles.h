#pragma once
// Straight, single-threaded transcriptions of the heavy kernels' formulas,
// to check (tests) and time (benchmarks) the library's fast versions against.

#include <cstdio>
#include <vector>

#include "core/edit_document.h"
#include "core/image.h"
#include "material/gloss_remap.h"

namespace oracle {

// The depth run's bilateral smoothing of the response r inside the matte.
GrayImage bilateralFilter(const GrayImage& r, const ByteImage& matte, float spatialVariance, float sigmaR);
// The same for the one matte pixel (x, y).
float bilateralFilterAt(const GrayImage& r, float spatialVariance, float sigmaR, int x, int y);

// The inpainting blur: horizontal pass, then vertical, normalised by the taps inside.
ColorImage convolveSeparable(const ColorImage& img, const std::vector<float>& k);

// The BRDF render of doc's matte with view distance d.
ColorImage renderBrdf(const EditDocument& doc, float d);

// The Radiance pixel data after the header: byte by byte through the
// stream, flat or run-length scanlines, each pixel decoded on its own.
bool readRgbePixels(std::FILE* file, ColorF* dst, int width, int height);

// The gloss stage's remap, pixel by pixel with the library's pow.
void remapGloss(const GlossCurve& curve, const ColorImage& source, const GrayImage& luminance, const ByteImage& matte,
                GrayImage& remapped, ColorImage& edited);

}  // namespace oracle
