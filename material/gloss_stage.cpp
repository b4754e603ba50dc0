// Gloss and specular editing: remaps the luminance of the object's bright
// pixels and rescales each object pixel's colour to its new luminance.

#include "material/gloss_stage.h"

#include "core/edit_document.h"
#include "material/gloss_remap.h"

GlossCurve glossCurveOf(const EditDocument& doc) {
    const GlossParameters& g = doc.glossParameters;
    GlossCurve curve;
    curve.gross = g.IS_GROSS;
    curve.peak = doc.peakLuminance;
    curve.top = doc.maxLuminance;
    curve.lmin = g.USE_HIS ? doc.autoThreshold : g.USR_DEF_LMIN;
    curve.alpha = g.GROSS_ALPHA;
    curve.beta = g.GROSS_BETA;
    return curve;
}

bool EditDocument::editGloss() {
    if (matte.empty()) return false;
    // The remap reads the matte and the luminance with the picture's index.
    if (sourceImage.empty() || !matte.sameSize(sourceImage) || !sourceLuminance.sameSize(sourceImage))
        return false;
    // Before touching glossLuminance, so that a refused run leaves it as it was.
    if (!histogramReady && !computeHistogram()) return false;

    const std::int32_t W = sourceImage.width, H = sourceImage.height;
    glossLuminance.resize(W, H);

    // The edited colours are only a step towards the display picture; the
    // buffer is kept per thread so that dragging a slider does not fault in
    // a fresh picture-sized array on every move. Every pixel is rewritten.
    thread_local ColorImage edited;
    edited.resize(W, H);
    remapGloss(glossCurveOf(*this), sourceImage, sourceLuminance, matte, glossLuminance, edited);

    renderDisplay(edited, glossDisplay);
    DO_GROSS = true;
    return true;
}
