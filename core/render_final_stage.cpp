// Renders one result again with the local tone mapping, for saving.

#include "core/edit_document.h"

bool EditDocument::renderFinal(unsigned kind) {
    FullResolutionScope full(*this);
    switch (kind) {
        case 0:
            return retexture();
        case 1:
            // Only the display is rebuilt; the render itself is kept.
            renderBrdfDisplay();
            return false;
        case 2:
            return editGloss();
        case 3:
            return inpaint();
        case 4:
            return renderSourceDisplay();
        default:
            return false;
    }
}
