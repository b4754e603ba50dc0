#include <exception>
#include <utility>

#include "core/edit_document.h"
#include "io/bmp_file.h"

bool EditDocument::loadTexture(const char* path) {
    // Decoded aside: a file that does not read leaves the texture in use.
    ColorImage loaded;
    try {
        loaded = toColorImage(readBmp(path));
    } catch (const std::exception&) {
        return false;
    }
    textureImage = std::move(loaded);
    return true;
}
