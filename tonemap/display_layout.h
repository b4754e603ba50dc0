#pragma once
// How an 8-bit picture is laid out for the screen and placed in a picture
// frame: padded bottom-up rows, the 44-byte bitmap description and the
// fitted, centred destination rectangle. Pure arithmetic, no window system.

#include <array>
#include <cstdint>
#include <memory>

#include "core/image.h"

// One per picture frame: the padded rows of the last picture drawn there.
struct DrawCache {
    std::int32_t size = 0;                // byte size of `bytes`, 0 when none
    std::unique_ptr<std::uint8_t[]> bytes;
};

// 3W rounded up to a multiple of 4.
std::int64_t rowStride(std::int32_t width);

// The picture's bytes with every row padded to the stride. Pictures whose
// width is a multiple of 4 are returned as they are; the others are copied
// into the cache, which is reallocated only when the padded size changes.
// Null for an empty picture or one too large for a 32-bit buffer size.
const std::uint8_t* paddedRows(DrawCache& cache, const ByteImage& picture);

// Bitmap information header (40 bytes) plus one zero colour-table entry.
using BitmapHeader = std::array<std::uint8_t, 44>;
BitmapHeader bitmapHeader(const ByteImage& picture);

// Where a W x H picture lands in a frame whose client rectangle is
// (0, 0, clientRight, clientBottom): shrunk to fit a 2-pixel margin, never
// enlarged, centred.
struct PicturePlacement {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t dw = 0;
    std::int32_t dh = 0;
};
bool placePicture(std::int32_t clientRight, std::int32_t clientBottom, std::int32_t width,
                  std::int32_t height, PicturePlacement& out);

// The stretch destination for a bottom-up bitmap: with flip the height is
// negative and the top is at the bottom edge, so row 0 shows at the top.
struct StretchRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
StretchRect stretchDestination(const PicturePlacement& p, bool flip);
