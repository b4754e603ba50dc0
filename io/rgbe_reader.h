#pragma once
// Radiance RGBE pictures (.hdr): the text header with the picture size, then
// 4-byte shared-exponent pixels, flat or run-length coded per scanline.
// Every failure writes one line to standard error and returns false.

#include <cstdint>
#include <cstdio>

#include "core/image.h"

// Optional details of the header; the editor itself never asks for them, so
// gamma and exposure lines never change a pixel.
struct RgbeHeaderRecord {
    static constexpr int kProgramType = 1;
    static constexpr int kGamma = 2;
    static constexpr int kExposure = 4;

    int valid = 0;             // kProgramType | kGamma | kExposure
    char programType[16] = {};  // the writer's name after "#?"
    float gamma = 1.0f;
    float exposure = 1.0f;
};

// Reads the header and the size line; on success the stream stands on the
// first pixel byte. After a failure width and height must not be used.
bool readRgbeHeader(std::FILE* file, std::int32_t& width, std::int32_t& height,
                    RgbeHeaderRecord* record = nullptr);

// Reads height scanlines of width pixels into dst, which must hold
// width x height pixels. After a failure dst holds the pixels decoded so far.
bool readRgbePixels(std::FILE* file, ColorF* dst, std::int32_t width, std::int32_t height);

// The fewest and the most pixel bytes a valid file of width x height
// pixels can hold, to refuse a header that promises more than its file has
// and to bound what is read from a stream that cannot tell its size.
std::uint64_t rgbeSmallestEncoding(std::int32_t width, std::int32_t height);
std::uint64_t rgbeLargestEncoding(std::int32_t width, std::int32_t height);

// Reads count flat pixels; count <= 0 reads nothing and succeeds.
bool readRgbeFlat(std::FILE* file, ColorF* dst, std::int64_t count);

// What the calling thread's last failed read reported: a read that ended
// early or failed, a bad format (with the reader's words), or no memory.
struct RgbeFailure {
    enum class Kind { None, ReadError, BadFormat, NoMemory } kind = Kind::None;
    const char* what = nullptr;  // for BadFormat
};
RgbeFailure rgbeLastFailure();

// Red, green and blue mantissas with the shared exponent; stored blue, green, red.
ColorF decodeRgbe(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t exponent);
