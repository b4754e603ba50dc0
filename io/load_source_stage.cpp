#include <new>
#include <string>
#include <utility>

#include "core/edit_document.h"
#include "io/source_picture.h"

bool EditDocument::loadSource(const char* path, std::string* why) {
    // The picture is decoded aside so that a file cut short leaves the
    // previous picture, its luminance, matte and results as they were.
    ColorImage image;
    GrayImage lum;
    std::string reason;
    SourceNote note;
    if (!decodeSource(path, image, lum, note, reason)) {
        sourceFailure = reason;
        if (why) *why = reason;
        return false;
    }

    // The display is rendered before reset so that running out of memory here
    // can still put the previous picture back. reset only clears the
    // operator choice among what the rendering reads, so it is cleared first.
    std::swap(sourceImage, image);
    const bool wasFullResolution = fullResolution;
    fullResolution = false;
    bool rendered = false;
    try {
        rendered = renderSourceDisplay();
    } catch (const std::bad_alloc&) {
        rendered = false;
    }
    if (!rendered) {
        std::swap(sourceImage, image);
        fullResolution = wasFullResolution;
        sourceFailure = "It is too large to show.";
        if (why) *why = sourceFailure;
        return false;
    }
    reset();
    sourceLuminance = std::move(lum);
    sourceNote = note;
    return true;
}

void EditDocument::takeSource(EditDocument& loaded) {
    reset();
    sourceImage = std::move(loaded.sourceImage);
    sourceLuminance = std::move(loaded.sourceLuminance);
    sourceDisplay = std::move(loaded.sourceDisplay);
    // The display's tone mapping leaves its luminance behind, as it would here.
    displayLuminance = std::move(loaded.displayLuminance);
    sourceNote = std::move(loaded.sourceNote);
}

void EditDocument::copySettingsTo(EditDocument& aside) const {
    aside.TM_A = TM_A;
    aside.TM_LW = TM_LW;
    aside.histogramTextPath = histogramTextPath;
}
