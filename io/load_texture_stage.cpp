#include <exception>
#include <utility>

#include "core/edit_document.h"
#include "io/eight_bit_inputs.h"

bool EditDocument::loadTexture(const char* path) {
    // Decoded aside: a file that does not read leaves the texture in use.
    ColorImage loaded;
    try {
        loaded = toColorImage(readTextureFile(path));
    } catch (const std::exception&) {
        return false;
    }
    textureImage = std::move(loaded);
    return true;
}
