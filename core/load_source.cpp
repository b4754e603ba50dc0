#include "core/load_source.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/edit_document.h"
#include "io/file_problems.h"
#include "io/rgbe_reader.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Bytes from the current position to the end, or -1 when the stream cannot seek.
std::int64_t bytesLeft(std::FILE* f) {
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    if (std::fseek(f, here, SEEK_SET) != 0 || end < here) return -1;
    return std::int64_t(end) - std::int64_t(here);
}

// The fewest pixel bytes any valid file of this size can have: flat pixels
// take 4 bytes each, a run-length scanline at least its marker and one
// two-byte run packet per 127 bytes of each channel.
std::uint64_t smallestEncoding(std::int32_t width, std::int32_t height) {
    const std::uint64_t w = std::uint64_t(width), h = std::uint64_t(height);
    if (width < 8 || width > 0x7fff) return 4 * w * h;
    const std::uint64_t packets = (w + 126) / 127;
    return h * (4 + 4 * 2 * packets);
}

std::string sizeText(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The picture of path, decoded aside, with its luminance; false with the
// reason in why.
bool decodeSource(const char* path, ColorImage& image, GrayImage& lum, std::string& why) {
    why = unreadableFileReason(path ? path : "");
    if (!why.empty()) return false;
    errno = 0;
    File file(std::fopen(path, "rb"));
    if (!file) {
        why = systemReason(errno ? errno : ENOENT);
        return false;
    }
    std::int32_t width = 0, height = 0;
    if (!readRgbeHeader(file.get(), width, height)) {
        const RgbeFailure failure = rgbeLastFailure();
        if (std::ferror(file.get())) why = systemReason(errno ? errno : EIO);
        else if (failure.kind == RgbeFailure::Kind::BadFormat && failure.what)
            why = std::string("It is not a Radiance picture: ") + failure.what + ".";
        else why = "It is not a Radiance picture.";
        return false;
    }
    if (width <= 0 || height <= 0) {
        why = "It is not a Radiance picture: its size is " + sizeText(width, height) + ".";
        return false;
    }
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    if (pixels > std::uint64_t(PTRDIFF_MAX) / sizeof(ColorF)) {
        why = "It is too large to hold: " + sizeText(width, height) + " pixels.";
        return false;
    }
    // A header may promise far more than the file holds; refuse before allocating.
    const std::int64_t left = bytesLeft(file.get());
    if (left >= 0 && std::uint64_t(left) < smallestEncoding(width, height)) {
        why = "It is cut short: its header gives " + sizeText(width, height) + " pixels.";
        return false;
    }
    try {
        image.resize(width, height);
        if (!readRgbePixels(file.get(), image.pixels(), width, height)) {
            const RgbeFailure failure = rgbeLastFailure();
            if (std::ferror(file.get())) why = systemReason(errno ? errno : EIO);
            else if (failure.kind == RgbeFailure::Kind::BadFormat && failure.what)
                why = std::string("Its pixel data are damaged: ") + failure.what + ".";
            else if (failure.kind == RgbeFailure::Kind::NoMemory)
                why = "It is too large to hold in memory: " + sizeText(width, height) + " pixels.";
            else why = "It is cut short.";
            return false;
        }
        file.reset();
        lum = luminance(image);
    } catch (const std::bad_alloc&) {
        why = "It is too large to hold in memory: " + sizeText(width, height) + " pixels.";
        return false;
    }
    return true;
}

}  // namespace

std::string sourcePictureProblem(const char* path) {
    // Only a plain file is read again; a pipe has given its bytes already.
    const std::string unreadable = unreadableFileReason(path ? path : "");
    if (!unreadable.empty() || !isPlainFile(path)) return unreadable;
    ColorImage image;
    GrayImage lum;
    std::string why;
    if (decodeSource(path, image, lum, why)) return {};
    return why;
}

bool EditDocument::loadSource(const char* path, std::string* why) {
    // The picture is decoded aside so that a file cut short leaves the
    // previous picture, its luminance, matte and results as they were.
    ColorImage image;
    GrayImage lum;
    std::string reason;
    if (!decodeSource(path, image, lum, reason)) {
        if (why) *why = reason;
        return false;
    }

    // The display is rendered before reset so that running out of memory here
    // can still put the previous picture back. reset only clears the
    // operator choice among what the rendering reads, so it is cleared first.
    std::swap(sourceImage, image);
    const bool wasFullResolution = fullResolution;
    fullResolution = false;
    bool rendered = false;
    try {
        rendered = renderSourceDisplay();
    } catch (const std::bad_alloc&) {
        rendered = false;
    }
    if (!rendered) {
        std::swap(sourceImage, image);
        fullResolution = wasFullResolution;
        if (why) *why = "It is too large to show.";
        return false;
    }
    reset();
    sourceLuminance = std::move(lum);
    return true;
}
