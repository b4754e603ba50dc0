// The stages a reopened project asks for, run again from its flags.

#include "core/edit_document.h"

bool EditDocument::rerunProjectStages(bool withLights) {
    // A flag stands for a result: the ones the project asked for are cleared
    // and set again only by the stages that manage to run.
    const bool wantHighlights = DO_HL;
    const bool wantGloss = DO_GROSS;
    const bool wantDepth = DO_DEPTH;
    const bool wantInpaint = DO_INPAINT;
    const bool wantBrdf = DO_BRDF;
    DO_HL = false;
    DO_GROSS = false;
    DO_DEPTH = false;
    DO_INPAINT = false;
    DO_BRDF = false;

    if (wantHighlights) setHighlightThreshold(HL_LMIN);
    if (wantGloss) editGloss();
    if (wantDepth) runDepth();
    // The lights are the ones the saved edit was rendered with only when
    // they come from its seed and its own fill.
    bool lit = false;
    if (wantInpaint && inpaint() && withLights) {
        brdfModel.sampleLights(mirrorFill, brdfModel.LIGHT_SEED);
        lit = true;
    }
    if (DO_RETEX) retexture();
    if (wantBrdf && lit && renderBrdf(brdfModel.VIEW_DISTANCE)) renderBrdfDisplay();
    return true;
}
