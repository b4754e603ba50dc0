/*
 * Stateless helpers for picture readers: they measure the input, judge a claimed size before
 * memory is spent on it, decode floats and clean the finished pixels.
 */
#include "io/float_picture.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "core/parallel.h"

// Moves to the end and back, so on success the caller's position is unchanged. The last test also
// catches a failed second ftello and a position beyond the end.
std::int64_t bytesLeft(std::FILE* f) {
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(f);
    if (fseeko(f, here, SEEK_SET) != 0 || end < here) return -1;
    return std::int64_t(end) - std::int64_t(here);
}

bool pictureSizeAllowed(std::int64_t width, std::int64_t height) {
    // Bounding each side first keeps the 64-bit product from overflowing. 16384 x 16384 is exactly
    // the limit and passes; one more column fails.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
    return std::uint64_t(width) * std::uint64_t(height) <= kMaxPicturePixels;
}

bool compressedSizePlausible(std::uint64_t rawBytes, std::int64_t fileBytes) {
    if (fileBytes < 0) return true;  // not seekable: the reader stops where the data do
    // The slack lets tiny files through: 1000 bytes allow 4096000 + 1048576 = 5144576 raw bytes.
    return rawBytes <= kExpansionSlack + kMaxExpansion * std::uint64_t(fileBytes);
}

std::uint64_t zeroInvalidValues(ColorImage& picture) {
    if (picture.empty()) return 0;
    const std::int32_t w = picture.width;
    std::atomic<std::uint64_t> total{0};
    parallelRows(picture.height, [&](std::int32_t y) {
        ColorF* row = picture.pixels() + std::size_t(y) * std::size_t(w);
        // Rows may run on different threads, so each counts locally and touches the shared total
        // at most once.
        std::uint64_t count = 0;
        for (std::int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // The upper bound is the largest finite float, so infinity fails it.
                float& v = row[x][c];
                // Written so that NaN, which fails every comparison, is caught too.
                if (!(v >= 0.0f && v <= 3.4028235e38f)) {
                    v = 0.0f;
                    ++count;
                }
            }
        if (count) total.fetch_add(count, std::memory_order_relaxed);
    });
    return total.load();
}

float floatFromBytes(const std::uint8_t* p, bool bigEndian) {
    // Shifts make the result independent of the machine's byte order: big-endian 3F 80 00 00 gives
    // 1.0.
    std::uint32_t bits = bigEndian ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                         (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3])
                                   : (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) |
                                         (std::uint32_t(p[1]) << 8) | std::uint32_t(p[0]);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
