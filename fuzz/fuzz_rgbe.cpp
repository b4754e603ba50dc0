// Radiance pictures through the document's picture load: any bytes either
// load a whole picture or fail leaving the document exactly as it was.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/edit_document.h"
#include "support.h"

namespace {

EditDocument* gDocument = nullptr;
std::string gPath;

// Identity of every picture a failed load must leave in place.
struct Snapshot {
    const void* source;
    std::int32_t width, height;
    const void* display;
    const void* luminance;
    const void* matte;

    explicit Snapshot(const EditDocument& d)
        : source(d.sourceImage.pixels()), width(d.sourceImage.width), height(d.sourceImage.height),
          display(d.sourceDisplay.pixels()), luminance(d.sourceLuminance.pixels()), matte(d.matte.pixels()) {}

    bool same(const EditDocument& d) const {
        return d.sourceImage.pixels() == source && d.sourceImage.width == width && d.sourceImage.height == height &&
               d.sourceDisplay.pixels() == display && d.sourceLuminance.pixels() == luminance &&
               d.matte.pixels() == matte;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzSetUp();
    gDocument = new EditDocument;  // lives for the whole run, as the program's does
    gPath = scratchPath("input.hdr");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EditDocument& doc = *gDocument;
    writeScratch(gPath, data, size);
    const Snapshot before(doc);
    if (doc.loadSource(gPath.c_str())) {
        FUZZ_CHECK(!doc.sourceImage.empty());
        FUZZ_CHECK(doc.sourceLuminance.sameSize(doc.sourceImage));
        FUZZ_CHECK(doc.sourceDisplay.sameSize(doc.sourceImage));
        FUZZ_CHECK(doc.matte.empty());
        // A picture far beyond the input's size means the size checks let a
        // header promise pixels the file never held.
        const std::uint64_t pixels = std::uint64_t(doc.sourceImage.width) * std::uint64_t(doc.sourceImage.height);
        FUZZ_CHECK(pixels <= 64 * std::uint64_t(size) + 64);
    } else {
        FUZZ_CHECK(before.same(doc));
    }
    return 0;
}
