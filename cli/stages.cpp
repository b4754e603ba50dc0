/*
 * Runs one named stage on the document and explains a refusal. runStage dispatches by name to a
 * helper or directly to the document, and on failure asks refusalReason to infer the cause from
 * the document's state. The helpers fill in what the window's controls would supply: keys in
 * givenKeys keep the values already stored in the document, and the others fall back to automatic
 * or default values. Stages build on each other's results, so the caller's order matters: brdf
 * needs both depth and inpaint.
 */
#include "cli/stages.h"

#include "core/edit_document.h"

namespace {

std::string missingInput(const EditDocument& doc) {
    if (doc.sourceImage.empty()) return "no picture is loaded";
    if (doc.matte.empty()) return "no matte is loaded";
    // matteMatchesSource is also false when either picture is empty, so the two tests above must
    // come first to give the precise reason.
    if (!doc.matteMatchesSource()) return "the matte does not have the picture's size";
    return "";
}

bool given(const BatchState& state, const char* key) { return state.givenKeys.count(key) != 0; }

bool runHighlights(EditDocument& doc, const BatchState& state) {
    float threshold = doc.HL_LMIN;
    if (!given(state, "HL_LMIN")) {
        // The histogram is computed only if it is not ready; autoThreshold is read after that.
        if (!doc.histogramReady && !doc.computeHistogram()) return false;
        threshold = doc.autoThreshold;
    }
    doc.setHighlightThreshold(threshold);
    // Setting the threshold returns nothing, so the flag tells whether highlights are on.
    return doc.DO_HL;
}

bool runDepth(EditDocument& doc, const BatchState& state, WorkProgress* work) {
    // The depth page applies its sliders on every run; keys given with --set
    // stand in for moved sliders.
    const DepthDefaults page = depthPageDefaults();
    const DepthEstimator& e = doc.depthEstimator;
    doc.depthEstimator.setParameters(given(state, "DEPTH_VARS") ? e.spatialVariance : page.spatialVariance,
                                     given(state, "DEPTH_VARL") ? e.intensityVariance : page.intensityVariance,
                                     given(state, "DEPTH_RESPONSE") ? e.responseExponent : page.response,
                                     given(state, "DEPTH_RESHAPE") ? e.reshapeIterations : page.reshapeIterations);
    // Success needs both the run's own result and the flag that later stages test.
    return doc.runDepth(work) && doc.DO_DEPTH;
}

bool runInpaint(EditDocument& doc, const BatchState& state) {
    // As the Inpaint button: the lights are sampled from the mirrored fill,
    // from a new seed unless one was given.
    if (!doc.inpaint()) return false;
    // The optional is tested, not its value, so a seed of 0 counts as given. Sampling follows
    // inpaint because it reads mirrorFill.
    if (state.lightSeed) doc.brdfModel.sampleLights(doc.mirrorFill, *state.lightSeed);
    else doc.brdfModel.sampleNewLights(doc.mirrorFill);
    return true;
}

bool runBrdf(EditDocument& doc) {
    if (!doc.renderBrdf(doc.brdfModel.VIEW_DISTANCE)) return false;
    // The display is drawn only after a successful render.
    doc.renderBrdfDisplay();
    return true;
}

}  // namespace

DepthDefaults depthPageDefaults() {
    // Slider positions 73, 40, 10 and 3 through the page's double-precision
    // factors, each rounded to single precision.
    return {float(73 * 0.01), float((40 + 1) * 0.0001), float(10 * 0.01 + 0.00001), 3};
}

std::string refusalReason(const EditDocument& doc, const std::string& stage) {
    // Shared inputs are checked first, then what the stage itself needs. Only the first gap is
    // named: brdf without depth and background reports the depth, and the background on the next
    // try.
    std::string missing = missingInput(doc);
    if (!missing.empty()) return missing;
    if (stage == "highlights" && !doc.histogramReady) return "the object's histogram could not be computed";
    if (stage == "retexture" || stage == "brdf") {
        if (!doc.DO_DEPTH) return "there is no depth: run depth first";
    }
    if (stage == "retexture" && doc.TX_MODE != 1 && doc.textureImage.empty())
        return "External Texture (TX_MODE 0) needs a texture: give --texture";
    if (stage == "brdf" && !doc.DO_INPAINT) return "there is no inpainted background: run inpaint first";
    return "";
}

bool runStage(EditDocument& doc, const BatchState& state, const std::string& stage, std::string& error,
              WorkProgress* work) {
    bool ok = false;
    if (stage == "highlights") ok = runHighlights(doc, state);
    else if (stage == "depth") ok = runDepth(doc, state, work);
    else if (stage == "inpaint") ok = runInpaint(doc, state);
    else if (stage == "gloss") ok = doc.editGloss();
    else if (stage == "retexture") ok = doc.retexture();
    else if (stage == "brdf") ok = runBrdf(doc);
    else {
        // An unknown name returns at once, since refusalReason could only blame the document.
        error = "unknown stage \"" + stage + "\"";
        return false;
    }
    if (!ok) {
        const std::string reason = refusalReason(doc, stage);
        error = "stage " + stage + " refused: " + (reason.empty() ? "the stage reported a failure" : reason);
    }
    return ok;
}
