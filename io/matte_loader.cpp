#include <exception>
#include <utility>

#include "core/edit_document.h"
#include "io/eight_bit_inputs.h"

bool EditDocument::loadMatte(const char* path) {
    reset();
    ByteImage loaded;
    try {
        loaded = readMatteFile(path);
    } catch (const std::exception&) {
        return false;
    }
    // Stages index the matte with the picture's pixel positions, so a matte
    // of another size is refused while a picture is loaded. A matte loaded
    // first is kept; the picture that follows resets it anyway.
    const bool havePicture = !sourceImage.empty();
    if (havePicture && !loaded.sameSize(sourceImage)) return false;
    matte = std::move(loaded);
    if (havePicture) computeHistogram();
    return true;
}
