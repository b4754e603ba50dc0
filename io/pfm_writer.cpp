/*
 * Writes grey and colour pictures as float maps through one template, writeMap, which takes the
 * channel count and a function that fetches a sample in file order. The writePfm overloads supply
 * that function and refuse a picture without pixel storage. writeMap hands the header and row
 * output to writeFileSafely as a callback, whose false result reports a failed write.
 */
#include "io/pfm_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/safe_file.h"

namespace {

// Shifting the bit pattern puts the low byte first whatever the byte order of the machine: 1.0f is
// 0x3f800000 and goes out as 00 00 80 3f.
void putFloatLE(unsigned char* out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    out[0] = static_cast<unsigned char>(bits);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits >> 16);
    out[3] = static_cast<unsigned char>(bits >> 24);
}

// channels is 1 or 3; pixel(x, y, c) gives channel c in file order.
template <typename PixelFn>
bool writeMap(std::int32_t width, std::int32_t height, int channels, const std::string& path, std::string& error,
              PixelFn pixel) {
    if (width <= 0 || height <= 0) {
        error = "cannot write " + path + ": the picture is empty";
        return false;
    }
    return writeFileSafely(
        path,
        [&](std::FILE* out) {
            if (std::fprintf(out, "%s\n%d %d\n-1.0\n", channels == 3 ? "PF" : "Pf", width, height) < 0)
                return false;
            // One buffer serves each row in turn, so the extra memory depends on the width and not
            // on the height.
            std::vector<unsigned char> row(std::size_t(width) * std::size_t(channels) * 4);
            for (std::int32_t y = height - 1; y >= 0; --y) {
                unsigned char* p = row.data();
                for (std::int32_t x = 0; x < width; ++x)
                    for (int c = 0; c < channels; ++c, p += 4) putFloatLE(p, pixel(x, y, c));
                if (std::fwrite(row.data(), 1, row.size(), out) != row.size()) return false;
            }
            return true;
        },
        error);
}

}  // namespace

bool writePfm(const GrayImage& picture, const std::string& path, std::string& error) {
    // An empty picture passes this test and is refused in writeMap; only a picture with a size but
    // no storage stops here, before at() would read from it.
    if (!picture.empty() && !picture.pixels()) {
        error = "cannot write " + path + ": the picture has no pixels";
        return false;
    }
    return writeMap(picture.width, picture.height, 1, path, error,
                    [&](std::int32_t x, std::int32_t y, int) { return picture.at(x, y); });
}

bool writePfm(const ColorImage& picture, const std::string& path, std::string& error) {
    if (!picture.empty() && !picture.pixels()) {
        error = "cannot write " + path + ": the picture has no pixels";
        return false;
    }
    // Pixels are stored blue, green, red; the file wants red first.
    return writeMap(picture.width, picture.height, 3, path, error,
                    [&](std::int32_t x, std::int32_t y, int c) { return picture.at(x, y)[2 - c]; });
}
