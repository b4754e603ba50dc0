/*
 * Runs the highlight mask on the document's own pictures; the threshold is stored even when the
 * build fails, and DO_HL then turns false.
 */
#include "analysis/highlight_mask.h"
#include "core/edit_document.h"

bool EditDocument::buildHighlightMask(float threshold, ByteImage& target) const {
    if (sourceImage.empty() || !sourceLuminance.sameSize(sourceImage)) return false;
    return ::buildHighlightMask(sourceLuminance, matte, threshold, target);
}

void EditDocument::setHighlightThreshold(float threshold) {
    HL_LMIN = threshold;
    DO_HL = buildHighlightMask(threshold, highlightMask);
}
