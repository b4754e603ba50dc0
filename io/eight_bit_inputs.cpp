/*
 * Picks a decoder by the detected format and hands back plain byte pixels. Mattes with opacity
 * flags are repainted in black and white, textures drop the flags, and whatever matches no other
 * reader ends in the 24-bit one.
 */
#include "io/eight_bit_inputs.h"

#include <utility>

#include "core/parallel.h"

#include "io/bmp32_reader.h"
#include "io/bmp_file.h"
#include "io/jpeg_file.h"
#include "io/picture_format.h"
#include "io/png_file.h"

namespace {

ByteImage asMatte(EightBitPicture picture) {
    if (picture.atLeastHalfOpaque.empty()) return std::move(picture.colour);
    ByteImage& m = picture.colour;
    const std::uint8_t* opaque = picture.atLeastHalfOpaque.data();
    // Each index writes only its own pixel, so the ranges can run in parallel.
    parallelRange(std::int64_t(m.size()), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            const std::uint8_t v = opaque[i] ? 255 : 0;
            m[std::size_t(i)] = ColorB{{v, v, v}};
        }
    });
    return std::move(m);
}

}  // namespace

ByteImage readMatteFile(const char* path) {
    const PictureFormat format = pictureFormatOfFile(path);
    // A faint 16-bit sample stays in the object: 1 becomes (255 + 65534) / 65535 = 1, where
    // Nearest would give 0.
    if (format == PictureFormat::Png) return asMatte(readPng(path, SampleRounding::KeepNonZero));
    if (format == PictureFormat::Bmp && isBmp32(path)) return asMatte(readBmp32(path));
    return readBmp(path);
}

ByteImage readTextureFile(const char* path) {
    const PictureFormat format = pictureFormatOfFile(path);
    if (format == PictureFormat::Png) return std::move(readPng(path, SampleRounding::Nearest).colour);
    if (format == PictureFormat::Jpeg) return readJpeg(path);
    if (format == PictureFormat::Bmp && isBmp32(path)) return std::move(readBmp32(path).colour);
    return readBmp(path);
}
