// Projects through the whole open sequence: the project file, the picture
// and the matte it names, the stages it asks for, then a save. The input
// carries all three files: two little-endian 16-bit lengths, the picture's
// bytes, the matte's bytes, and the rest is the project text (whose paths
// "scene.hdr" and "matte.bmp" name the other two).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/edit_document.h"
#include "io/project_file.h"
#include "io/project_stages.h"
#include "support.h"

namespace {

std::string gFolder;

std::size_t take16(const std::uint8_t*& data, std::size_t& size) {
    if (size < 2) {
        size = 0;
        return 0;
    }
    const std::size_t v = std::size_t(data[0]) | (std::size_t(data[1]) << 8);
    data += 2;
    size -= 2;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzSetUp();
    gFolder = scratchPath("project");
    std::filesystem::create_directories(gFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t pictureSize = take16(data, size);
    std::size_t matteSize = take16(data, size);
    pictureSize = std::min(pictureSize, size);
    matteSize = std::min(matteSize, size - pictureSize);
    const std::string picture = gFolder + "/scene.hdr", matte = gFolder + "/matte.bmp";
    const std::string project = gFolder + "/edit.prj";
    writeScratch(picture, data, pictureSize);
    writeScratch(matte, data + pictureSize, matteSize);
    writeScratch(project, data + pictureSize + matteSize, size - pictureSize - matteSize);

    auto doc = std::make_unique<EditDocument>();
    ProjectRecord record;
    const ProjectOpenResult opened = openProjectSequence(*doc, record, project);
    FUZZ_CHECK(record.projectFile == project);
    FUZZ_CHECK(opened.sourceLoaded == !doc->sourceImage.empty());
    if (!opened.matteLoaded) FUZZ_CHECK(doc->matte.empty());
    if (!opened.textureLoaded) FUZZ_CHECK(doc->textureImage.empty());
    if (opened.sourceLoaded && opened.matteLoaded) FUZZ_CHECK(doc->matte.sameSize(doc->sourceImage));
    if (opened.sourceLoaded) FUZZ_CHECK(doc->sourceDisplay.sameSize(doc->sourceImage));

    // Whatever was read can be written back, but for a picture path holding a
    // line break or too long for a line, which no line of a project can carry.
    FUZZ_CHECK(saveProject(*doc, record, gFolder + "/saved.prj") || !projectCanHoldPaths(record));
    return 0;
}
