/*
 * Renders the BRDF picture and its display; DO_BRDF stays false unless every check and the shading
 * succeed, and only then is VIEW_DISTANCE recorded.
 */
#include "core/edit_document.h"
#include "material/brdf.h"

bool EditDocument::renderBrdf(float viewDistance) {
    DO_BRDF = false;
    if (!DO_INPAINT || !DO_DEPTH) return false;
    if (!matteMatchesSource()) return false;
    if (!shadeBrdf(brdfModel, sourceImage, matte, normalImage, viewDistance, brdfImage)) return false;
    DO_BRDF = true;
    brdfModel.VIEW_DISTANCE = viewDistance;
    return true;
}

void EditDocument::renderBrdfDisplay() { renderDisplay(brdfImage, brdfDisplay); }
