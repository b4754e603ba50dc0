// OpenEXR, PFM and TIFF pictures through loadSource, the way the window and
// the batch tool open them: a refused file leaves the loaded picture alone,
// an accepted one is within the size limits and holds no value a stage
// cannot use.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/edit_document.h"
#include "io/float_picture.h"
#include "support.h"

namespace {

EditDocument* gDoc = nullptr;
std::string gPath;
std::string gPicture;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzSetUp();
    gDoc = new EditDocument;
    gPath = scratchPath("input.picture");
    // A 2 x 1 PFM as the picture that refused files must leave in place.
    gPicture = scratchPath("start.pfm");
    const std::uint8_t start[] = {'P', 'F', '\n', '2', ' ', '1', '\n', '-', '1', '\n',
                                  0, 0, 128, 63, 0, 0, 0, 63, 0, 0, 128, 62, 0, 0, 128, 63, 0, 0, 128, 63, 0, 0, 128, 63};
    writeScratch(gPicture, start, sizeof start);
    FUZZ_CHECK(gDoc->loadSource(gPicture.c_str()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeScratch(gPath, data, size);
    const ColorF* before = gDoc->sourceImage.pixels();
    const std::int32_t w = gDoc->sourceImage.width, h = gDoc->sourceImage.height;
    if (!gDoc->loadSource(gPath.c_str())) {
        FUZZ_CHECK(gDoc->sourceImage.pixels() == before && gDoc->sourceImage.sameSize(w, h));
        return 0;
    }
    const ColorImage& p = gDoc->sourceImage;
    FUZZ_CHECK(!p.empty() && std::uint64_t(p.width) * std::uint64_t(p.height) <= kMaxPicturePixels);
    FUZZ_CHECK(gDoc->sourceLuminance.sameSize(p) && gDoc->sourceDisplay.sameSize(p));
    for (std::size_t i = 0; i < p.size(); ++i)
        for (int c = 0; c < 3; ++c) FUZZ_CHECK(std::isfinite(p[i][c]) && p[i][c] >= 0.0f);
    // Back to the small picture, so the next refusal is checked against it.
    FUZZ_CHECK(gDoc->loadSource(gPicture.c_str()));
    return 0;
}
