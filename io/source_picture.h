#pragma once
// The source picture read from its file, whatever the format, and why a
// file would be refused, for a message after a load that ran elsewhere
// (opening a project).

#include <cstdint>
#include <string>

#include "core/image.h"

// What a successful read found besides the pixels: the file's format and
// how many negative, NaN or infinite values it set to 0.
struct SourcePictureNote {
    std::string format;
    std::uint64_t valuesSetToZero = 0;
};

// The picture of path, with its luminance and what loading found; false
// with the reason, a sentence for the user, in why. A header that promises
// more pixels than the file can hold is refused before anything is allocated.
bool decodeSource(const char* path, ColorImage& image, GrayImage& lum, SourcePictureNote& note, std::string& why);

// The reason loadSource gives for path, or empty when the picture reads.
// Reads a plain file aside (a pipe is not read again); the document is not
// touched.
std::string sourcePictureProblem(const char* path);
