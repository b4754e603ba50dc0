#pragma once
// Portable float maps of the document's linear pictures, for inspection in
// other tools: "Pf" for grey, "PF" for colour in red, green, blue order, rows
// from the bottom up, little-endian (scale -1).

#include <string>

#include "core/image.h"

// Both write through a temporary and replace the target only when complete;
// an empty picture is refused. On failure, error names the file.
bool writePfm(const GrayImage& picture, const std::string& path, std::string& error);
bool writePfm(const ColorImage& picture, const std::string& path, std::string& error);
