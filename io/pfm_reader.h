#pragma once
// Portable float maps: "PF" colour or "Pf" grey, the size, a scale whose sign
// gives the byte order (negative: little-endian), then rows of 32-bit floats
// from the bottom of the picture up.

#include <cstdio>
#include <string>

#include "core/image.h"

// Reads from the start of the stream into out (grey becomes three equal
// channels). On failure returns false with a one-line reason; out is then
// unspecified.
bool readPfm(std::FILE* file, ColorImage& out, std::string& error);
