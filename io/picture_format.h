#pragma once
// Which kind of picture file a file is, told by its first bytes, never by
// its name.

#include <cstddef>
#include <cstdint>

enum class PictureFormat { Unknown, Radiance, OpenExr, Pfm, Tiff, Png, Jpeg, Bmp };

// Bytes enough for every signature below.
inline constexpr std::size_t kSignatureBytes = 4;

PictureFormat pictureFormatOf(const std::uint8_t* head, std::size_t size);

// Reads the first bytes of a file and names its format; Unknown when the
// file cannot be opened or is shorter than any signature.
PictureFormat pictureFormatOfFile(const char* path);

// The name used in messages: "Radiance", "OpenEXR", "PFM", "TIFF", ...
const char* pictureFormatName(PictureFormat format);
