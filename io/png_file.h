#pragma once
// PNG files through libpng: mattes and textures in (grey, grey and alpha,
// RGB, RGBA, palette; 8 and 16 bits), display pictures out.

#include <string>

#include "core/image.h"
#include "io/eight_bit_picture.h"

// Throws std::runtime_error with a one-line reason when the file cannot be read.
EightBitPicture readPng(const char* path, SampleRounding rounding);

// Writes an 8-bit RGB PNG with the sRGB chunk (and its gAMA and cHRM
// companions), as the display bytes are sRGB-like gamma-encoded. The target
// is replaced only by a complete file; on failure error names the file.
bool writePng(const ByteImage& picture, const std::string& path, std::string& error);
