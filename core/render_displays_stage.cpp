// The result pictures again after the tone mapping's key or white changed.

#include "core/edit_document.h"

unsigned EditDocument::shownResults() const {
    unsigned shown = 0;
    if (!sourceImage.empty()) shown |= kShownSource;
    // Both are needed: renderDisplays makes the display from the linear picture, so a display
    // alone could not be redone.
    if (!inpaintedDisplay.empty() && !inpaintedImage.empty()) shown |= kShownInpainted;
    // Neither stage keeps the linear picture it showed.
    if (!glossDisplay.empty()) shown |= kShownGloss;
    if (!retextureDisplay.empty()) shown |= kShownRetexture;
    if (!brdfDisplay.empty() && !brdfImage.empty()) shown |= kShownBrdf;
    return shown;
}

void EditDocument::renderDisplays() { renderDisplays(shownResults()); }

unsigned EditDocument::renderDisplays(unsigned results) {
    unsigned refused = 0;
    if ((results & kShownSource) && !sourceImage.empty()) renderSourceDisplay();
    if ((results & kShownInpainted) && !inpaintedImage.empty()) renderDisplay(inpaintedImage, inpaintedDisplay);
    // With no linear picture kept, the whole stage runs again. It can fail, and its bit then goes
    // to the caller, in the form StageBackup::restoreRefused takes.
    if ((results & kShownGloss) && !editGloss()) refused |= kShownGloss;
    if ((results & kShownRetexture) && !retexture()) refused |= kShownRetexture;
    if ((results & kShownBrdf) && !brdfImage.empty()) renderBrdfDisplay();
    // Only gloss and re-texture can appear here; the other three report nothing.
    return refused;
}
