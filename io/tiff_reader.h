#pragma once
// Linear TIFF pictures through libtiff: 32-bit float RGB, RGBA or grey, and
// 16-bit integer ones read as value / 65535; strips or tiles, either plane
// layout, every compression the library reads. Alpha is ignored.

#include <cstdio>
#include <string>

#include "core/image.h"

// Reads the first picture of the file from the stream. On failure returns
// false with a one-line reason; out is then unspecified.
bool readTiff(std::FILE* file, ColorImage& out, std::string& error);
