#include "io/source_picture.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "io/exr_reader.h"
#include "io/file_problems.h"
#include "io/float_picture.h"
#include "io/pfm_reader.h"
#include "io/picture_format.h"
#include "io/rgbe_reader.h"
#include "io/tiff_reader.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What is left of a stream that cannot seek (a pipe), up to limit bytes.
// The buffer grows with the bytes that arrive, never ahead of them by more
// than one read.
bool readRest(std::FILE* f, std::uint64_t limit, std::vector<unsigned char>& out) {
    constexpr std::size_t kRead = std::size_t(1) << 16;
    while (out.size() < limit) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(kRead, limit - out.size()));
        const std::size_t had = out.size();
        out.resize(had + want);
        const std::size_t got = std::fread(out.data() + had, 1, want, f);
        out.resize(had + got);
        if (got < want) break;
    }
    return !std::ferror(f);
}

std::string sizeText(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The reason a failed read of the reader gives, in the user's words.
std::string readerReason(std::FILE* file, const char* badFormat, const char* otherwise) {
    const RgbeFailure failure = rgbeLastFailure();
    if (std::ferror(file)) return systemReason(errno ? errno : EIO);
    if (failure.kind == RgbeFailure::Kind::BadFormat && failure.what) return std::string(badFormat) + failure.what + ".";
    return otherwise;
}

// The format named by the file's first bytes. The bytes are put back, by
// seeking where the stream can and by pushing them back where it cannot.
PictureFormat peekFormat(std::FILE* f) {
    std::uint8_t head[kSignatureBytes];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        std::clearerr(f);
        for (std::size_t i = n; i > 0; --i) std::ungetc(head[i - 1], f);
    }
    return pictureFormatOf(head, n);
}

// A reader's "the ... " reason as a sentence.
std::string sentence(std::string text) {
    if (text.empty()) return "It does not read.";
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (text.back() != '.') text += '.';
    return text;
}

// OpenEXR, PFM and TIFF pictures; values no stage can use are set to 0 and counted.
bool decodeLinear(std::FILE* f, PictureFormat format, ColorImage& image, GrayImage& lum, std::uint64_t& zeroed,
                  std::string& why) {
    std::string error;
    bool ok = false;
    try {
        if (format == PictureFormat::OpenExr) ok = readExr(f, image, error);
        if (format == PictureFormat::Pfm) ok = readPfm(f, image, error);
        if (format == PictureFormat::Tiff) ok = readTiff(f, image, error);
        if (ok) {
            zeroed = zeroInvalidValues(image);
            lum = luminance(image);
        }
    } catch (const std::bad_alloc&) {
        error = "it is too large to hold in memory";
        ok = false;
    }
    if (!ok) why = sentence(error);
    return ok;
}

}  // namespace

bool decodeSource(const char* path, ColorImage& image, GrayImage& lum, SourcePictureNote& note, std::string& why) {
    why = unreadableFileReason(path ? path : "");
    if (!why.empty()) return false;
    std::vector<unsigned char> streamed;  // a pipe's bytes; outlives the stream read from it
    errno = 0;
    File file(std::fopen(path, "rb"));
    if (!file) {
        why = systemReason(errno ? errno : ENOENT);
        return false;
    }
    const PictureFormat format = peekFormat(file.get());
    if (format == PictureFormat::OpenExr || format == PictureFormat::Pfm || format == PictureFormat::Tiff) {
        note = {pictureFormatName(format), 0};
        return decodeLinear(file.get(), format, image, lum, note.valuesSetToZero, why);
    }
    note = {pictureFormatName(PictureFormat::Radiance), 0};
    std::int32_t width = 0, height = 0;
    if (!readRgbeHeader(file.get(), width, height)) {
        why = readerReason(file.get(), "It is not a Radiance picture: ", "It is not a Radiance picture.");
        // A matte or texture chosen by mistake: say what it is, not only
        // what it is not.
        if (format == PictureFormat::Png || format == PictureFormat::Jpeg || format == PictureFormat::Bmp)
            why = std::string("It is a ") + pictureFormatName(format) +
                  " file, not a picture Velmora reads (Radiance, OpenEXR, PFM or TIFF).";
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
    // A header may promise far more than the file holds; refuse before
    // allocating. A stream that cannot tell its size is read in first (up to
    // the most a picture of that size can take) and decoded from memory.
    const std::string cutShort = "It is cut short: its header gives " + sizeText(width, height) + " pixels.";
    const std::int64_t left = bytesLeft(file.get());
    if (left < 0) {
        try {
            if (!readRest(file.get(), rgbeLargestEncoding(width, height), streamed)) {
                why = systemReason(errno ? errno : EIO);
                return false;
            }
        } catch (const std::bad_alloc&) {
            why = "It is too large to hold in memory: " + sizeText(width, height) + " pixels.";
            return false;
        }
        if (streamed.size() < rgbeSmallestEncoding(width, height)) {
            why = cutShort;
            return false;
        }
        File inMemory(fmemopen(streamed.data(), streamed.size(), "rb"));
        if (!inMemory) {
            why = systemReason(errno ? errno : ENOMEM);
            return false;
        }
        file = std::move(inMemory);
    } else if (std::uint64_t(left) < rgbeSmallestEncoding(width, height)) {
        why = cutShort;
        return false;
    }

    try {
        image.resize(width, height);
        if (!readRgbePixels(file.get(), image.pixels(), width, height)) {
            if (rgbeLastFailure().kind == RgbeFailure::Kind::NoMemory)
                why = "It is too large to hold in memory: " + sizeText(width, height) + " pixels.";
            else why = readerReason(file.get(), "Its pixel data are damaged: ", "It is cut short.");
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

std::string sourcePictureProblem(const char* path) {
    // Only a plain file is read again; a pipe has given its bytes already.
    const std::string unreadable = unreadableFileReason(path ? path : "");
    if (!unreadable.empty() || !isPlainFile(path)) return unreadable;
    ColorImage image;
    GrayImage lum;
    SourcePictureNote note;
    std::string why;
    if (decodeSource(path, image, lum, note, why)) return {};
    return why;
}
