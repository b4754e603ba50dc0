#pragma once
// What the readers of linear pictures (OpenEXR, PFM, TIFF) share: the size
// limits checked before any allocation, and the clean-up of values that no
// stage can work with.

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/image.h"

// The largest picture any reader takes, in pixels (3 GiB as a ColorImage).
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t(1) << 28;

// How far a compressed file may expand: raw bytes up to this many times the
// file's size, plus kExpansionSlack. Deflate, the strongest coder these
// formats use on ordinary pictures, stops near 1032 to 1.
inline constexpr std::uint64_t kMaxExpansion = 4096;
inline constexpr std::uint64_t kExpansionSlack = std::uint64_t(1) << 20;

// Bytes from the current position to the end, or -1 when the stream cannot seek.
std::int64_t bytesLeft(std::FILE* file);

// True when a width x height picture is within kMaxPicturePixels; both must be positive.
bool pictureSizeAllowed(std::int64_t width, std::int64_t height);

// True when rawBytes of compressed pixel data could come from fileBytes of file.
bool compressedSizePlausible(std::uint64_t rawBytes, std::int64_t fileBytes);

// Sets every negative, NaN and infinite channel value to 0 and returns how
// many there were.
std::uint64_t zeroInvalidValues(ColorImage& picture);

// Reads whole little- or big-endian floats.
float floatFromBytes(const std::uint8_t* p, bool bigEndian);
