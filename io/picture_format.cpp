/*
 * Recognises a picture format by comparing leading bytes with known signatures, and turns the
 * result into a name for messages. pictureFormatOfFile reads the bytes and passes them to
 * pictureFormatOf, which can also be given bytes already in memory.
 */
#include "io/picture_format.h"

#include <cstdio>
#include <initializer_list>

PictureFormat pictureFormatOf(const std::uint8_t* head, std::size_t size) {
    // The length is compared first, so a short or empty head fails the match without a read past
    // its end.
    auto starts = [&](std::initializer_list<int> bytes) {
        if (size < bytes.size()) return false;
        std::size_t i = 0;
        for (int b : bytes)
            if (head[i++] != std::uint8_t(b)) return false;
        return true;
    };
    if (starts({'#', '?'})) return PictureFormat::Radiance;
    if (starts({0x76, 0x2f, 0x31, 0x01})) return PictureFormat::OpenExr;
    // Two letters alone would match too easily, so the white space that ends the first header
    // token is required as well.
    if (size >= 3 && head[0] == 'P' && (head[1] == 'F' || head[1] == 'f') &&
        (head[2] == '\n' || head[2] == '\r' || head[2] == ' ' || head[2] == '\t'))
        return PictureFormat::Pfm;
    // Classic and big TIFF, either byte order.
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) ||
        starts({'M', 'M', 0, 43}))
        return PictureFormat::Tiff;
    if (starts({0x89, 'P', 'N', 'G'})) return PictureFormat::Png;
    if (starts({0xff, 0xd8, 0xff})) return PictureFormat::Jpeg;
    if (starts({'B', 'M'})) return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

PictureFormat pictureFormatOfFile(const char* path) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return PictureFormat::Unknown;
    std::uint8_t head[kSignatureBytes];
    // A short read is no error, since n carries the real count: a file holding just "BM" is still
    // told as Bmp.
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return pictureFormatOf(head, n);
}

const char* pictureFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Radiance: return "Radiance";
        case PictureFormat::OpenExr: return "OpenEXR";
        case PictureFormat::Pfm: return "PFM";
        case PictureFormat::Tiff: return "TIFF";
        case PictureFormat::Png: return "PNG";
        case PictureFormat::Jpeg: return "JPEG";
        case PictureFormat::Bmp: return "BMP";
        case PictureFormat::Unknown: break;
    }
    return "unknown";
}
