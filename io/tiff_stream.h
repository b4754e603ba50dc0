#pragma once
// libtiff on an open stream, with the library's messages kept for the
// caller's error line instead of printed.

#include <cstdio>
#include <string>

#include <tiffio.h>

// Opens the stream with mode "r" or "w"; messages collects the library's
// last error. The stream stays the caller's: closing the TIFF leaves it open.
// Single allocations of the library are capped so that no field of a file
// can make it take gigabytes.
TIFF* openTiffStream(std::FILE* file, const char* mode, std::string& messages);
