#include <exception>
#include <optional>
#include <utility>

#include "core/edit_document.h"
#include "io/bmp_file.h"

bool EditDocument::loadMatte(const char* path) {
    std::optional<ByteImage> loaded = readMatteFile(path);
    return adoptMatte(std::move(loaded));
}

std::optional<ByteImage> readMatteFile(const char* path) {
    try {
        return readBmp(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool EditDocument::adoptMatte(std::optional<ByteImage> read) {
    reset();
    if (!read) return false;
    ByteImage loaded = std::move(*read);
    // Stages index the matte with the picture's pixel positions, so a matte
    // of another size is refused while a picture is loaded. A matte loaded
    // first is kept; the picture that follows resets it anyway.
    const bool havePicture = !sourceImage.empty();
    if (havePicture && !loaded.sameSize(sourceImage)) return false;
    matte = std::move(loaded);
    if (havePicture) computeHistogram();
    return true;
}
