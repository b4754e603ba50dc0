// BMP files (24- and 32-bit) through the three ways the program reads them:
// as a texture, as a matte before any picture, and as a matte for a loaded
// picture.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "io/eight_bit_inputs.h"
#include "io/picture_format.h"
#include "support.h"

namespace {

EditDocument* gBare = nullptr;     // no picture loaded
EditDocument* gLoaded = nullptr;   // a 4 x 3 picture loaded
std::string gPath;

// A 4 x 3 flat Radiance picture, so that a 4 x 3 matte fits it.
void loadSmallPicture(EditDocument& doc) {
    std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3 +X 4\n";
    for (int i = 0; i < 12; ++i) bytes += std::string{char(100 + i), char(80), char(60), char(128)};
    const std::string path = scratchPath("picture.hdr");
    writeScratch(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    FUZZ_CHECK(doc.loadSource(path.c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzSetUp();
    gBare = new EditDocument;
    gLoaded = new EditDocument;
    loadSmallPicture(*gLoaded);
    gPath = scratchPath("input.bmp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeScratch(gPath, data, size);

    // "Load Texture...": the picture becomes a float texture.
    bool readable = false;
    std::int32_t width = 0, height = 0;
    try {
        // 24-bit files through readBmp, 32-bit ones (and PNG, JPEG) through their readers.
        const ByteImage picture = readTextureFile(gPath.c_str());
        readable = true;
        width = picture.width;
        height = picture.height;
        FUZZ_CHECK(width > 0 && height > 0);
        // The declared rows may exceed the file, but only by the bounded slack.
        FUZZ_CHECK(std::uint64_t(width) * std::uint64_t(height) * 3 <= 2 * std::uint64_t(size) + (1u << 20) + 4 * std::uint64_t(height));
        gBare->textureImage = toColorImage(picture);
        FUZZ_CHECK(gBare->textureImage.sameSize(picture));
    } catch (const std::exception&) {
        readable = false;
    }

    // A matte reads as the texture does, only with alpha judged.
    try {
        const ByteImage matte = readMatteFile(gPath.c_str());
        FUZZ_CHECK(readable && matte.sameSize(width, height));
    } catch (const std::exception&) {
        FUZZ_CHECK(!readable || pictureFormatOfFile(gPath.c_str()) == PictureFormat::Jpeg);
        readable = false;
    }

    // A matte before any picture keeps the file's own size; a refused one
    // leaves the previous matte in place.
    const ColorB* bareBefore = gBare->matte.pixels();
    const bool bareOk = gBare->loadMatte(gPath.c_str());
    FUZZ_CHECK(bareOk == readable);
    FUZZ_CHECK(bareOk ? gBare->matte.sameSize(width, height) : gBare->matte.pixels() == bareBefore);
    FUZZ_CHECK(!gBare->histogramReady);

    // With a picture loaded only a matte of its size is taken, and the
    // picture itself is never touched.
    const ColorF* picture = gLoaded->sourceImage.pixels();
    const ColorB* loadedBefore = gLoaded->matte.pixels();
    const bool loadedOk = gLoaded->loadMatte(gPath.c_str());
    FUZZ_CHECK(loadedOk == (readable && width == 4 && height == 3));
    FUZZ_CHECK(loadedOk ? gLoaded->matte.sameSize(gLoaded->sourceImage) : gLoaded->matte.pixels() == loadedBefore);
    FUZZ_CHECK(gLoaded->sourceImage.pixels() == picture && gLoaded->sourceImage.sameSize(4, 3));
    return 0;
}
