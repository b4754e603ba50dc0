#include "core/edit_document.h"
#include "material/retexture.h"

bool EditDocument::retexture() { return TX_MODE == 1 ? retextureTransparent() : retextureExternal(); }

namespace {

// The picture, its matte and its gradients must agree in size: every pass
// indexes them with the picture's pixel index.
bool shapeInputsMatch(const EditDocument& doc) {
    return !doc.sourceImage.empty() && doc.matte.sameSize(doc.sourceImage) &&
           doc.gradientImage.sameSize(doc.sourceImage);
}

}  // namespace

bool EditDocument::retextureExternal() {
    if (!DO_DEPTH) return false;
    if (!shapeInputsMatch(*this)) return false;
    if (textureImage.empty()) return false;

    // The tone-mapped source, also leaving its display luminance Ld behind.
    retextureImage.resize(sourceImage.width, sourceImage.height);
    toneMap(sourceImage, retextureImage, TM_A, TM_LW);

    RetextureLook look;
    look.scalarS = SCALAR_S;
    look.scale = TEX_SIZE;
    look.keep = SCALAR_F;
    const float tint[3] = {COLOR_B, COLOR_G, COLOR_R};
    for (int c = 0; c < 3; ++c) look.weight[c] = 5.0f * SCALAR_TEX * (1.0f - SCALAR_F) * tint[c];
    wrapTexture({matte, gradientImage}, displayLuminance, textureImage, look, retextureImage);

    toByteImageInto(retextureImage, retextureDisplay);  // reuses the display's pixels
    return true;
}

bool EditDocument::retextureTransparent() {
    if (!DO_DEPTH) return false;
    if (!shapeInputsMatch(*this)) return false;
    const bool keepHighlights = PRE_HL && DO_HL;
    if (keepHighlights && !highlightMask.sameSize(sourceImage)) return false;
    if (!DO_INPAINT && !inpaint()) return false;
    // The background stands behind the picture pixel for pixel.
    if (!inpaintedImage.sameSize(sourceImage)) return false;

    RetextureLook look;
    look.scalarS = SCALAR_S;
    look.keep = SCALAR_F;
    const float tint[3] = {COLOR_B, COLOR_G, COLOR_R};
    for (int c = 0; c < 3; ++c) look.weight[c] = (1.0f - SCALAR_F) * tint[c];
    look.blackGlass = BLACK_GLASS;
    composeGlass(sourceImage, {matte, gradientImage}, inpaintedImage, keepHighlights ? &highlightMask : nullptr, look,
                 retextureImage);

    renderDisplay(retextureImage, retextureDisplay);
    return true;
}
