#include "io/matte_loader.h"

#include <utility>

#include "core/edit_document.h"
#include "io/file_problems.h"

namespace {

std::string sizeText(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

bool readMatteFor(const EditDocument& doc, const char* path, ByteImage& matte, std::string& why) {
    if (!readMatteExplained(path, matte, why)) return false;
    // Stages index the matte with the picture's pixel positions, so a matte
    // of another size is refused while a picture is loaded. A matte loaded
    // first is kept; the picture that follows resets it anyway.
    if (!doc.sourceImage.empty() && !matte.sameSize(doc.sourceImage)) {
        why = "The matte is " + sizeText(matte.width, matte.height) + ", the picture " +
              sizeText(doc.sourceImage.width, doc.sourceImage.height) + ".";
        matte.clear();
        return false;
    }
    return true;
}

std::string matteProblem(const EditDocument& doc, const char* path) {
    // Only a plain file is read again; a pipe has given its bytes already.
    const std::string unreadable = unreadableFileReason(path ? path : "");
    if (!unreadable.empty() || !isPlainFile(path)) return unreadable;
    ByteImage matte;
    std::string why;
    return readMatteFor(doc, path, matte, why) ? std::string() : why;
}

bool EditDocument::loadMatte(const char* path, std::string* why) {
    ByteImage loaded;
    std::string reason;
    if (!readMatteFor(*this, path, loaded, reason)) {
        if (why) *why = reason;
        return false;
    }
    adoptMatte(std::move(loaded));
    return true;
}

void EditDocument::adoptMatte(ByteImage loaded) {
    reset();
    matte = std::move(loaded);
    if (!sourceImage.empty()) computeHistogram();
}
