#pragma once
// 32-bit BMP files for mattes and textures: blue, green, red and a fourth
// byte, either without compression or with byte-aligned bit fields (and so
// an alpha mask, or none). The 24-bit reader stays readBmp.

#include <cstdint>
#include <cstdio>

#include "io/eight_bit_picture.h"

// True when the file's header is that of a 32-bit BMP this reader takes.
bool isBmp32(const char* path);

// Throws std::runtime_error with a one-line reason when the file cannot be read.
// A fourth byte without a mask counts as alpha only when some pixel's is not
// 0, as most programs that write such files mean it.
EightBitPicture readBmp32(const char* path);
