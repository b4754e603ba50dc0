#pragma once
// OpenEXR pictures through Debian's OpenEXR library: RGB(A) in half or float,
// scan lines or tiles, every compression the library reads, and
// luminance-chroma files, which the library turns into RGB.

#include <cstdio>
#include <string>

#include "core/image.h"

// Reads the first part of the file from the start of the stream. The picture
// is the display window; the data window is placed in it and anything of the
// display window outside the data window is black. Alpha is ignored. On
// failure returns false with a one-line reason; out is then unspecified.
bool readExr(std::FILE* file, ColorImage& out, std::string& error);
