#include "io/bmp_file.h"

#include "io/safe_replace.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t kHeaderSize = 54;  // 14-byte file header + 40-byte information header
constexpr std::uint16_t kSignature = 0x4D42;  // "BM"

// Pixel rows are read straight into the picture's array.
static_assert(sizeof(ColorB) == 3, "ColorB must be three packed bytes");

const char* const kNoFile = "the bitmap file doesn't exist!";
const char* const kNotBitmap = "The file is not bitmap file";
const char* const kCompressed = "The file is compressed";
const char* const kNot24Bits = "The bitmap file is not 24bits format";

std::uint16_t get16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
void put16(unsigned char* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

std::size_t rowPadding(std::int64_t width) { return std::size_t((4 - (3 * width) % 4) % 4); }

struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};


}  // namespace

ByteImage readBmp(const char* path) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) throw std::runtime_error(kNoFile);
    FileCloser closer{f};

    // A file without a whole header cannot be a bitmap: its fields would be
    // bytes that were never read.
    unsigned char header[kHeaderSize];
    if (std::fread(header, 1, kHeaderSize, f) != kHeaderSize) throw std::runtime_error(kNotBitmap);
    if (get16(header) != kSignature) throw std::runtime_error(kNotBitmap);
    if (get32(header + 30) != 0) throw std::runtime_error(kCompressed);
    if (get16(header + 28) != 24) throw std::runtime_error(kNot24Bits);

    const std::int64_t width = std::int32_t(get32(header + 18));
    const std::int64_t height = std::int32_t(get32(header + 22));
    // Only bottom-up rows of a real size are supported; a top-down (negative
    // height) or sizeless picture is not a bitmap this program can read.
    if (width <= 0 || height <= 0) throw std::runtime_error(kNotBitmap);

    // Sizes are computed in 64 bits (both factors are below 2^31), so nothing
    // wraps. Row data that would not fit the 32-bit file-size field are
    // refused as not a bitmap; this also keeps the pixel count below 2^31.
    const std::size_t pad = rowPadding(width);
    const std::uint64_t rowBytes = std::uint64_t(3 * width) + pad;
    const std::uint64_t rowData = rowBytes * std::uint64_t(height);
    if (rowData > std::uint64_t(std::numeric_limits<std::uint32_t>::max()) - kHeaderSize)
        throw std::runtime_error(kNotBitmap);

    // A short file is read as far as it goes, but a header that declares far
    // more rows than the file holds is refused as not a bitmap, so a tiny
    // file can never make the picture's allocation huge.
    std::uint64_t held = 0;
    struct stat info;
    if (fstat(fileno(f), &info) == 0 && info.st_size > off_t(kHeaderSize))
        held = std::uint64_t(info.st_size) - kHeaderSize;
    if (rowData > 2 * held + (std::uint64_t(1) << 20)) throw std::runtime_error(kNotBitmap);

    ByteImage picture;
    try {
        picture.resize(std::int32_t(width), std::int32_t(height));
    } catch (const std::bad_alloc&) {
        // Callers only tell the four outcomes apart; a picture too large to
        // hold is one this program cannot read.
        throw std::runtime_error(kNotBitmap);
    }

    // The pixel data always start right after the 54 header bytes, whatever
    // the offset field says. Rows are stored bottom row first; rows past the
    // end of the file keep their zero bytes.
    const std::size_t rowPixelBytes = std::size_t(3 * width);
    for (std::int64_t r = height - 1; r >= 0; --r) {
        unsigned char* row = reinterpret_cast<unsigned char*>(picture.pixels() + std::size_t(r) * std::size_t(width));
        if (std::fread(row, 1, rowPixelBytes, f) != rowPixelBytes) break;
        unsigned char skip[3];
        if (pad && std::fread(skip, 1, pad, f) != pad) break;
    }
    return picture;
}

bool writeBmp(const ByteImage& picture, const char* path) {
    if (!path) {
        errno = EINVAL;
        return false;
    }
    const bool empty = picture.empty();
    const std::int64_t width = empty ? 0 : picture.width;
    const std::int64_t height = empty ? 0 : picture.height;
    if (!empty && !picture.pixels()) return false;

    const std::size_t pad = rowPadding(width);
    const std::uint64_t rowBytes = std::uint64_t(3 * width) + pad;
    const std::uint64_t fileSize = kHeaderSize + rowBytes * std::uint64_t(height);
    if (fileSize > std::numeric_limits<std::uint32_t>::max()) {
        errno = EFBIG;  // a BMP's size field holds 32 bits
        return false;
    }

    unsigned char header[kHeaderSize] = {};
    put16(header, kSignature);
    put32(header + 2, std::uint32_t(fileSize));
    put32(header + 10, kHeaderSize);
    put32(header + 14, 40);
    put32(header + 18, std::uint32_t(width));
    put32(header + 22, std::uint32_t(height));
    put16(header + 26, 1);
    put16(header + 28, 24);

    // A failed save never leaves a half-written file or destroys the
    // previous one; a save through a link replaces the file it names.
    static const unsigned char zeros[3] = {0, 0, 0};
    return replaceFile(path, [&](std::FILE* f) {
        if (std::fwrite(header, 1, kHeaderSize, f) != kHeaderSize) return false;
        const std::size_t rowPixelBytes = std::size_t(3 * width);
        for (std::int64_t r = height - 1; r >= 0; --r) {
            const ColorB* row = picture.pixels() + std::size_t(r) * std::size_t(width);
            if (std::fwrite(row, 1, rowPixelBytes, f) != rowPixelBytes) return false;
            if (pad != 0 && std::fwrite(zeros, 1, pad, f) != pad) return false;
        }
        return true;
    });
}
