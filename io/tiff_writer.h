#pragma once
// 8-bit RGB TIFF files of display pictures, through libtiff.

#include <string>

#include "core/image.h"

// Deflate-compressed strips. The target is replaced only by a complete file;
// on failure error names the file.
bool writeTiff(const ByteImage& picture, const std::string& path, std::string& error);
