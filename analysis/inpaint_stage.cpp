/*
 * Fills and blurs the background behind the object, and renders it for display only on success.
 */
#include "analysis/inpaint.h"
#include "core/edit_document.h"

bool EditDocument::inpaint() {
    if (!matteMatchesSource()) return false;
    if (!inpaintBackground(sourceImage, matte, G_VALUE, mirrorFill, inpaintedImage)) return false;
    DO_INPAINT = true;
    renderDisplay(inpaintedImage, inpaintedDisplay);
    return true;
}
