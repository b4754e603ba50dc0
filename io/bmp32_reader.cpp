/*
 * Decodes 32-bit bitmaps into blue, green, red pixels plus an optional opacity flag for each
 * pixel. Both public functions open the path themselves and parse it with the same header routine,
 * so the test and the read apply the same header rules. The channel masks are turned into byte
 * positions once, and the row loop then picks bytes by those positions. The declared size is
 * compared with the file's real size before the pixel arrays are allocated.
 */
#include "io/bmp32_reader.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "io/float_picture.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;

// The sign of height carries the row order, so it is kept as read; the default masks serve
// uncompressed files.
struct Header {
    std::uint32_t offset = 0, infoSize = 0, compression = 0;
    std::int64_t width = 0, height = 0;
    std::uint32_t masks[4] = {0x00ff0000, 0x0000ff00, 0x000000ff, 0};  // red, green, blue, alpha
    bool maskedAlpha = false;
};

// Reads the file and information headers; false when this is not a 32-bit
// BMP of a kind this reader takes.
bool readHeader(std::FILE* f, Header& h) {
    std::uint8_t b[14 + 124] = {};
    if (std::fread(b, 1, 18, f) != 18 || b[0] != 'B' || b[1] != 'M') return false;
    h.offset = get32(b + 10);
    h.infoSize = get32(b + 14);
    if (h.infoSize < 40 || h.infoSize > 124) return false;
    // Bit-field masks follow a 40-byte header; longer headers hold them.
    const std::size_t rest = std::max<std::size_t>(h.infoSize, 56) - 4;
    // A 40-byte header still asks for 52 bytes here, up to offset 70, to take in four masks after
    // it. A small file may end sooner, so the count is checked: 36 bytes complete the 40-byte
    // header.
    const std::size_t got = std::fread(b + 18, 1, rest, f);
    if (got < 36) return false;
    if ((b[28] | (b[29] << 8)) != 32) return false;
    h.compression = get32(b + 30);
    if (h.compression != kRgb && h.compression != kBitFields && h.compression != kAlphaBitFields) return false;
    h.width = std::int32_t(get32(b + 18));
    h.height = std::int32_t(get32(b + 22));
    if (h.compression != kRgb) {
        if (got < 36 + 12) return false;
        for (int i = 0; i < 3; ++i) h.masks[i] = get32(b + 54 + 4 * i);
        const bool alphaHeld = h.compression == kAlphaBitFields || h.infoSize >= 56;
        // With a 40-byte header and plain bit fields, the bytes at 66 may already be pixels, so
        // alpha counts as absent.
        h.masks[3] = alphaHeld && got >= 36 + 16 ? get32(b + 66) : 0;
        h.maskedAlpha = h.masks[3] != 0;
    }
    return true;
}

// A mask of one whole byte of the pixel: its byte index, or -1.
int byteOfMask(std::uint32_t mask) {
    // 0x00ff0000 gives 2; a zero mask, or one that straddles two bytes, matches nothing.
    for (int i = 0; i < 4; ++i)
        if (mask == (0xffu << (8 * i))) return i;
    return -1;
}

}  // namespace

bool isBmp32(const char* path) {
    std::unique_ptr<std::FILE, FileCloser> f(path ? std::fopen(path, "rb") : nullptr);
    Header h;
    return f && readHeader(f.get(), h);
}

EightBitPicture readBmp32(const char* path) {
    std::unique_ptr<std::FILE, FileCloser> f(path ? std::fopen(path, "rb") : nullptr);
    Header h;
    if (!f || !readHeader(f.get(), h)) throw std::runtime_error("not a 32-bit bitmap file");
    int at[4];
    for (int i = 0; i < 4; ++i) at[i] = byteOfMask(h.masks[i]);
    if (at[0] < 0 || at[1] < 0 || at[2] < 0 || (h.maskedAlpha && at[3] < 0))
        throw std::runtime_error("the bitmap's bit fields are not one byte per channel");
    const bool topDown = h.height < 0;
    // Negated in 64 bits, so even the lowest 32-bit height has a positive counterpart.
    const std::int64_t width = h.width, height = topDown ? -h.height : h.height;
    if (!pictureSizeAllowed(width, height)) throw std::runtime_error("the bitmap size is not one this program takes");
    struct stat info;
    const std::uint64_t rowBytes = std::uint64_t(width) * 4;
    // The offset test comes first so that the subtraction cannot wrap. With 2 x 2 pixels at offset
    // 54, a 70-byte file gives 16 / 8 = 2 rows, just enough.
    if (fstat(fileno(f.get()), &info) != 0 || std::uint64_t(info.st_size) < h.offset ||
        (std::uint64_t(info.st_size) - h.offset) / rowBytes < std::uint64_t(height))
        throw std::runtime_error("the bitmap file holds fewer rows than its size says");
    if (fseeko(f.get(), off_t(h.offset), SEEK_SET) != 0) throw std::runtime_error("the bitmap file cannot be read");

    EightBitPicture picture;
    try {
        picture.colour.resize(std::int32_t(width), std::int32_t(height));
        std::vector<std::uint8_t> alpha(std::size_t(width * height));
        std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
        bool anyAlpha = false;
        for (std::int64_t r = 0; r < height; ++r) {
            if (std::fread(row.data(), 1, row.size(), f.get()) != row.size())
                throw std::runtime_error("the bitmap file ends before its last row");
            // In a bottom-up file of 3 rows, the first row read goes to y = 2.
            const std::int64_t y = topDown ? r : height - 1 - r;
            ColorB* dst = picture.colour.pixels() + std::size_t(y) * std::size_t(width);
            for (std::int64_t x = 0; x < width; ++x) {
                const std::uint8_t* p = row.data() + 4 * x;
                dst[x][2] = p[at[0]];
                dst[x][1] = p[at[1]];
                dst[x][0] = p[at[2]];
                const std::uint8_t a = h.maskedAlpha ? p[at[3]] : p[3];
                // 127 gives 0 and 128 gives 1. The flag is stored even when the byte may turn out
                // not to be alpha, since that is known only after the last row.
                alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = a >= 128;
                anyAlpha = anyAlpha || a != 0;
            }
        }
        // Without compression the fourth byte is alpha only if some pixel uses it.
        if (h.maskedAlpha || (h.compression == kRgb && anyAlpha)) picture.atLeastHalfOpaque = std::move(alpha);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("not enough memory for the picture");
    }
    return picture;
}
