/*
 * Turns float pictures into RGBE bytes and streams them row by row into the temporary that
 * writeFileSafely supplies. Both writeRgbe overloads hand writePicture a callback that fills four
 * bytes through encodeRgbe; writePicture then writes the row flat, or splits it into four channels
 * that encodeChannel packs one after another. A short write ends the loop with false, and the
 * target stays as it was.
 */
#include "io/rgbe_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "io/safe_file.h"

void encodeRgbe(float red, float green, float blue, unsigned char out[4]) {
    // NaN fails the first comparison and infinity the second, so both become 0, as negatives do; a
    // pixel with nothing left is four zero bytes.
    auto clean = [](float v) { return v > 0.0f && v <= 3.4028235e38f ? double(v) : 0.0; };
    const double r = clean(red), g = clean(green), b = clean(blue);
    double v = std::max({r, g, b});
    if (!(v > 0.0)) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    int e = 0;
    std::frexp(v, &e);  // v = f 2^e, f in [0.5, 1)
    // A finite float is below 2^128, so e is at most 128 and only values from 2^127 up come here;
    // the other channels keep their ratio to the brightest.
    if (e + 128 > 255) {
        // Beyond the format's range: the largest value it holds.
        out[0] = r == v ? 255 : std::uint8_t(std::min(255.0, r / v * 255.0));
        out[1] = g == v ? 255 : std::uint8_t(std::min(255.0, g / v * 255.0));
        out[2] = b == v ? 255 : std::uint8_t(std::min(255.0, b / v * 255.0));
        out[3] = 255;
        return;
    }
    // Below the smallest exponent the mantissas are left unnormalised, as
    // the reader takes them.
    const int exponent = std::max(e + 128, 1);
    // A decoded value is m 2^(E - 136); scaling by 2^(136 - E) gives m back exactly.
    const double scale = std::ldexp(1.0, 136 - exponent);
    // For 1.0, frexp gives e = 1, so exponent is 129, scale is 2^7 and the mantissa 128; decoding
    // gives 128 x 2^-7 = 1.
    out[0] = std::uint8_t(std::min(255.0, std::floor(r * scale)));
    out[1] = std::uint8_t(std::min(255.0, std::floor(g * scale)));
    out[2] = std::uint8_t(std::min(255.0, std::floor(b * scale)));
    out[3] = std::uint8_t(exponent);
}

namespace {

// One channel of a scanline as run and literal packets.
void encodeChannel(const unsigned char* data, int n, std::vector<unsigned char>& out) {
    constexpr int kMinRun = 4;  // shorter runs cost more as packets than as literals
    int cur = 0;
    while (cur < n) {
        // Find the next run of at least kMinRun equal bytes.
        int begRun = cur, runCount = 0, oldRunCount = 0;
        // Each pass steps over the run just measured, the first over nothing. Where no long run is
        // left, begRun ends at n with runCount 1, so the test after the literals keeps data[n]
        // from being read.
        while (runCount < kMinRun && begRun < n) {
            begRun += runCount;
            oldRunCount = runCount;
            runCount = 1;
            while (begRun + runCount < n && runCount < 127 && data[begRun] == data[begRun + runCount]) ++runCount;
        }
        // A short run just before the long one goes out as a run too.
        if (oldRunCount > 1 && oldRunCount == begRun - cur) {
            // For A A B B B B B the two A's become 130, A and the B's then 133, B.
            out.push_back(static_cast<unsigned char>(128 + oldRunCount));
            out.push_back(data[cur]);
            cur = begRun;
        }
        // Literals up to the run.
        while (cur < begRun) {
            // A count byte up to 128 means literals and a larger one a run, so literals are split
            // at 128 and runs at 127, stored as 255.
            const int count = std::min(begRun - cur, 128);
            out.push_back(static_cast<unsigned char>(count));
            out.insert(out.end(), data + cur, data + cur + count);
            cur += count;
        }
        if (runCount >= kMinRun) {
            out.push_back(static_cast<unsigned char>(128 + runCount));
            out.push_back(data[begRun]);
            cur += runCount;
        }
    }
}

template <typename PixelFn>
bool writePicture(std::int32_t width, std::int32_t height, const std::string& path, std::string& error,
                  PixelFn pixel) {
    if (width <= 0 || height <= 0) {
        error = "cannot write " + path + ": the picture is empty";
        return false;
    }
    return writeFileSafely(
        path,
        [&](std::FILE* out) {
            if (std::fprintf(out, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", height, width) < 0)
                return false;
            const bool runLength = width >= 8 && width <= 0x7fff;
            std::vector<unsigned char> rgbe(static_cast<std::size_t>(width) * 4), channel(static_cast<std::size_t>(width)), packed;
            for (std::int32_t y = 0; y < height; ++y) {
                for (std::int32_t x = 0; x < width; ++x) pixel(x, y, &rgbe[4 * std::size_t(x)]);
                if (!runLength) {
                    if (std::fwrite(rgbe.data(), 1, rgbe.size(), out) != rgbe.size()) return false;
                    continue;
                }
                // A width of 1000 is stored as 3, 232; the limit 0x7fff keeps the high byte below
                // 128.
                packed.assign({2, 2, static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width & 255)});
                for (int c = 0; c < 4; ++c) {
                    for (std::int32_t x = 0; x < width; ++x) channel[std::size_t(x)] = rgbe[4 * std::size_t(x) + c];
                    encodeChannel(channel.data(), width, packed);
                }
                if (std::fwrite(packed.data(), 1, packed.size(), out) != packed.size()) return false;
            }
            return true;
        },
        error);
}

}  // namespace

bool writeRgbe(const ColorImage& picture, const std::string& path, std::string& error) {
    // An empty picture is passed on as size 0, which writePicture refuses before any temporary is
    // made.
    return writePicture(picture.empty() ? 0 : picture.width, picture.empty() ? 0 : picture.height, path, error,
                        [&](std::int32_t x, std::int32_t y, unsigned char* out) {
                            const ColorF& p = picture.at(x, y);
                            encodeRgbe(p[2], p[1], p[0], out);
                        });
}

bool writeRgbe(const GrayImage& picture, const std::string& path, std::string& error) {
    return writePicture(picture.empty() ? 0 : picture.width, picture.empty() ? 0 : picture.height, path, error,
                        [&](std::int32_t x, std::int32_t y, unsigned char* out) {
                            const float v = picture.at(x, y);
                            encodeRgbe(v, v, v, out);
                        });
}
