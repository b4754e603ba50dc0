#pragma once
// An 8-bit picture as the matte and texture readers deliver it, with the
// file's alpha judged at the file's own precision.

#include <cstdint>
#include <vector>

#include "core/image.h"

struct EightBitPicture {
    ByteImage colour;  // blue, green, red
    // One byte a pixel, 1 where alpha is at least half of full; empty when
    // the file has no alpha (or transparency entry).
    std::vector<std::uint8_t> atLeastHalfOpaque;
};

// How 16-bit samples become bytes: to the nearest byte (textures), or
// rounding up so that every value that is not 0 stays non-zero (mattes,
// whose object is a red value that is not 0).
enum class SampleRounding { Nearest, KeepNonZero };

inline std::uint8_t byteOf16(std::uint16_t v, SampleRounding rounding) {
    const std::uint32_t scaled = std::uint32_t(v) * 255u;
    return std::uint8_t(rounding == SampleRounding::Nearest ? (scaled + 32767u) / 65535u : (scaled + 65534u) / 65535u);
}
