#pragma once
// Mattes and textures from any of their formats, told by the file's first
// bytes: PNG, 32-bit BMP and 24-bit BMP for both, JPEG for textures. A file
// in none of them goes to readBmp, whose messages it gets.

#include "core/image.h"

// The matte as the stages test it: where the file has alpha, the object is
// alpha >= 50 % and becomes white on black; otherwise the pixels as read,
// the object being a red (or grey) value that is not 0.
// Throws std::runtime_error with a one-line reason.
ByteImage readMatteFile(const char* path);

// The texture's colours; alpha is ignored. Throws std::runtime_error.
ByteImage readTextureFile(const char* path);
