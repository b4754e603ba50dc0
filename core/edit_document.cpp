#include "core/edit_document.h"


EditDocument::EditDocument() { reset(); }

void EditDocument::reset() {
    fullResolution = false;
    histogramReady = false;
    DO_GROSS = false;
    DO_HL = false;
    DO_DEPTH = false;
    DO_BRDF = false;
    USE_GROSS = false;
    G_VALUE = 3.0f;
    glossDisplay.clear();
    highlightMask.clear();
    depthDisplay.clear();
    inpaintedDisplay.clear();
    retextureDisplay.clear();
    matte.clear();
    // A new picture or matte must not be composited with, or saved as, the
    // previous one's background or BRDF render.
    DO_INPAINT = false;
    brdfImage.clear();
    brdfDisplay.clear();
}

bool EditDocument::renderSourceDisplay() {
    renderDisplay(sourceImage, sourceDisplay);
    return true;
}

void EditDocument::renderDisplay(const ColorImage& linear, ByteImage& display) {
    // Both buffers are kept from run to run: a fresh 12 MP picture costs more
    // in page faults than the conversion itself.
    if (!fullResolution) {
        toneMapPreviewToBytes(linear, display, TM_A, TM_LW);
        return;
    }
    toneMap(linear, displayScratch, TM_A, TM_LW);
    toByteImageInto(displayScratch, display);
}

bool EditDocument::matteMatchesSource() const {
    return !matte.empty() && !sourceImage.empty() && matte.sameSize(sourceImage);
}

EditDocument& theDocument() {
    static EditDocument document;
    return document;
}
