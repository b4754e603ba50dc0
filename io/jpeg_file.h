#pragma once
// JPEG files through libjpeg(-turbo): textures in, display pictures out.

#include <string>

#include "core/image.h"

// Reads a grey or colour JPEG. Throws std::runtime_error with a one-line
// reason when the file cannot be read.
ByteImage readJpeg(const char* path);

// Writes the display bytes at quality 95. The target is replaced only by a
// complete file; on failure error names the file.
bool writeJpeg(const ByteImage& picture, const std::string& path, std::string& error);
