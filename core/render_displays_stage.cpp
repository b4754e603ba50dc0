// The result pictures again after the tone mapping's key or white changed.

#include "core/edit_document.h"

void EditDocument::renderDisplays() {
    if (!sourceImage.empty()) renderSourceDisplay();
    if (!inpaintedDisplay.empty() && !inpaintedImage.empty()) renderDisplay(inpaintedImage, inpaintedDisplay);
    // Neither stage keeps the linear picture it showed.
    if (!glossDisplay.empty()) editGloss();
    if (!retextureDisplay.empty()) retexture();
    if (!brdfDisplay.empty() && !brdfImage.empty()) renderBrdfDisplay();
}
