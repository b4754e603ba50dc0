// PNG, 32-bit BMP and JPEG files through the matte and texture loaders:
// either a clear refusal or a picture of a size the file could hold, and a
// matte that is only taken at the loaded picture's size.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "core/edit_document.h"
#include "io/eight_bit_inputs.h"
#include "io/float_picture.h"
#include "support.h"

namespace {

EditDocument* gLoaded = nullptr;  // a 4 x 3 picture loaded
std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzSetUp();
    gLoaded = new EditDocument;
    std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3 +X 4\n";
    for (int i = 0; i < 12; ++i) bytes += std::string{char(100 + i), char(80), char(60), char(128)};
    const std::string picture = scratchPath("picture.hdr");
    writeScratch(picture, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    FUZZ_CHECK(gLoaded->loadSource(picture.c_str()));
    gPath = scratchPath("input.file");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeScratch(gPath, data, size);
    try {
        const ByteImage texture = readTextureFile(gPath.c_str());
        FUZZ_CHECK(!texture.empty() && std::uint64_t(texture.width) * std::uint64_t(texture.height) <= kMaxPicturePixels);
    } catch (const std::exception&) {
    }
    bool readable = false;
    std::int32_t width = 0, height = 0;
    try {
        const ByteImage matte = readMatteFile(gPath.c_str());
        readable = true;
        width = matte.width;
        height = matte.height;
    } catch (const std::exception&) {
    }
    // A refused matte leaves the previous one in place.
    const ColorF* picture = gLoaded->sourceImage.pixels();
    const ColorB* before = gLoaded->matte.pixels();
    const bool loaded = gLoaded->loadMatte(gPath.c_str());
    FUZZ_CHECK(loaded == (readable && width == 4 && height == 3));
    FUZZ_CHECK(loaded ? gLoaded->matte.sameSize(4, 3) : gLoaded->matte.pixels() == before);
    FUZZ_CHECK(gLoaded->sourceImage.pixels() == picture);
    return 0;
}
