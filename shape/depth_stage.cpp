#include "core/edit_document.h"

bool EditDocument::runDepth(WorkProgress* progress) {
    const GrayImage& lum = USE_GROSS && DO_GROSS ? glossLuminance : sourceLuminance;
    // Every picture the run indexes must be the matte's size; otherwise the
    // run is skipped and the previous depth stays as it was.
    if (matte.empty() || sourceImage.empty() || lum.empty()) return false;
    if (!matte.sameSize(sourceImage) || !matte.sameSize(sourceLuminance) || !matte.sameSize(lum)) return false;
    if (!depthEstimator.run(lum, matte, {filteredResponse, gradientImage, normalImage}, DO_DEPTH, progress)) return false;
    renderDepthDisplay();
    return true;
}

void EditDocument::renderDepthDisplay() { DepthEstimator::renderDepthDisplay(filteredResponse, matte, depthDisplay); }
