#pragma once
// Radiance RGBE pictures out: the header the reader expects and run-length
// scanlines (flat ones where the width is outside 8 to 32767), so that
// readRgbePixels gives back the values of any picture it produced.

#include <string>

#include "core/image.h"

// The target is replaced only by a complete file; on failure error names the file.
bool writeRgbe(const ColorImage& picture, const std::string& path, std::string& error);
// A grey picture, as equal red, green and blue.
bool writeRgbe(const GrayImage& picture, const std::string& path, std::string& error);

// The shared-exponent bytes red, green, blue, exponent of one colour, with
// mantissas truncated so that decodeRgbe of a decoded pixel is exact.
void encodeRgbe(float red, float green, float blue, unsigned char out[4]);
