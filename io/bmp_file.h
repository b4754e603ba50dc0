#pragma once
// Uncompressed 24-bit BMP files: mattes and textures in, results out.

#include "core/image.h"

// Reads a bottom-up 24-bit BMP. Throws std::runtime_error carrying one of
// "the bitmap file doesn't exist!", "The file is not bitmap file",
// "The file is compressed", "The bitmap file is not 24bits format".
ByteImage readBmp(const char* path);

// Writes the picture as a 24-bit BMP. The target is replaced only by a
// complete file; on any failure it is left as it was, false is returned and
// errno tells why. A link is saved through: the file it names is replaced.
bool writeBmp(const ByteImage& picture, const char* path);
