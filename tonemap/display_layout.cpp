/*
 * Prepares a 24-bit picture for drawing: pixel rows padded to four bytes, a little-endian header
 * describing them, and a target rectangle. Placement works from sizes alone; its result feeds the
 * stretch rectangle, which can mirror it vertically. Only the row padding keeps state, in the
 * caller's cache.
 */
#include "tonemap/display_layout.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v & 0xff);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::int32_t value) {
    const std::uint32_t v = std::uint32_t(value);
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t((v >> (8 * i)) & 0xff);
}

}  // namespace

std::int64_t rowStride(std::int32_t width) {
    const std::int64_t bytes = 3 * std::int64_t(std::max(width, 0));
    // Width 5 gives 15 bytes, so 15 - 3 + 4 = 16; an exact multiple must leave here or it would
    // gain 4.
    if (width % 4 == 0) return bytes;
    return bytes - bytes % 4 + 4;
}

const std::uint8_t* paddedRows(DrawCache& cache, const ByteImage& picture) {
    if (picture.empty() || !picture.pixels()) return nullptr;
    const std::int32_t w = picture.width;
    const std::int32_t h = picture.height;
    if (w % 4 == 0) return reinterpret_cast<const std::uint8_t*>(picture.pixels());

    const std::int64_t stride = rowStride(w);
    const std::int64_t padded = stride * std::int64_t(h);
    if (padded > std::numeric_limits<std::int32_t>::max()) return nullptr;
    // Only the buffer is reused: rows are copied on every call, so a different picture of equal
    // padded size is still right. Size is zeroed before allocating, so a failure leaves an empty
    // cache.
    if (padded != cache.size || !cache.bytes) {
        cache.bytes.reset();
        cache.size = 0;
        cache.bytes.reset(new (std::nothrow) std::uint8_t[std::size_t(padded)]);
        if (!cache.bytes) return nullptr;
        cache.size = std::int32_t(padded);
    }
    const auto* src = reinterpret_cast<const std::uint8_t*>(picture.pixels());
    const std::size_t rowBytes = std::size_t(w) * 3;
    for (std::int32_t y = 0; y < h; ++y)
        std::memcpy(cache.bytes.get() + std::size_t(y) * std::size_t(stride),
                    src + std::size_t(y) * rowBytes, rowBytes);
    return cache.bytes.get();
}

BitmapHeader bitmapHeader(const ByteImage& picture) {
    BitmapHeader h{};
    put32(&h[0], 40);
    put32(&h[4], picture.width);
    put32(&h[8], picture.height);  // positive: bottom row first
    put16(&h[12], 1);
    put16(&h[14], 24);
    // compression (none), image size, resolutions, colour counts and the
    // single colour-table entry all stay zero.
    return h;
}

bool placePicture(std::int32_t clientRight, std::int32_t clientBottom, std::int32_t width,
                  std::int32_t height, PicturePlacement& out) {
    out = PicturePlacement{};
    if (width <= 0 || height <= 0) return false;
    const std::int32_t aw = clientRight - 2;
    const std::int32_t ah = clientBottom - 2;
    const float w = float(width);
    const float h = float(height);
    const double sx = double(aw) / double(w);
    // Rounded through float, unlike sx; changing either can move a truncated size by one pixel.
    const double sy = double(float(double(ah) / double(h)));
    double s = std::min(sx, sy);
    if (s > 1.0) s = 1.0;
    // 640x480 in 372x291: s = 370/640, giving 370x277 at (0, 6). A client side of 2 or less gives
    // sizes of zero or below, yet still returns true.
    out.dw = std::int32_t(s * double(w));
    out.dh = std::int32_t(s * double(h));
    out.x0 = aw / 2 - out.dw / 2;
    out.y0 = ah / 2 - out.dh / 2;
    return true;
}

StretchRect stretchDestination(const PicturePlacement& p, bool flip) {
    if (flip) return StretchRect{p.x0, p.y0 + p.dh, p.dw, -p.dh};
    return StretchRect{p.x0, p.y0, p.dw, p.dh};
}
