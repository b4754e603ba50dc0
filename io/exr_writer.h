#pragma once
// OpenEXR pictures out, ZIP-compressed scan lines: R, G, B for colour, Y
// alone for a grey picture, as half (the default) or 32-bit float.

#include <string>

#include "core/image.h"

enum class ExrSamples { Half, Float };

// Half cannot hold values past 65504: those are written as 65504. The target
// is replaced only by a complete file; on failure error names the file.
bool writeExr(const ColorImage& picture, ExrSamples samples, const std::string& path, std::string& error);
bool writeExr(const GrayImage& picture, ExrSamples samples, const std::string& path, std::string& error);
