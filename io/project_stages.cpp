#include "io/project_stages.h"

#include "core/edit_document.h"

namespace {

int keyIndex(const char* key) {
    for (int k = 0; k < kProjectKeyCount; ++k)
        if (std::string(kProjectKeys[std::size_t(k)]) == key) return k;
    return -1;
}

}  // namespace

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

ProjectOpenResult openProjectSequence(EditDocument& doc, ProjectRecord& record, const std::string& path) {
    ProjectOpenResult result;
    ProjectValues values;
    result.projectRead = openProject(doc, record, path, &values);
    result.sourceLoaded = doc.loadSource(record.sourcePath.c_str());
    result.matteLoaded = doc.loadMatte(record.mattePath.c_str());
    const ProjectValue& texture = values[std::size_t(keyIndex("TEXIMG"))];
    if (texture.present) {
        if (texture.path.empty()) {
            doc.textureImage.clear();
        } else if (!doc.loadTexture(texture.path.c_str())) {
            // The edit's own texture is missing; another one's would only mislead.
            doc.textureImage.clear();
            result.textureLoaded = false;
        }
    }
    // Both loads reset flags and G_VALUE; the project's own values hold.
    applyProjectValues(values, doc, record);
    doc.rerunProjectStages(values[std::size_t(keyIndex("LIGHT_SEED"))].present);
    return result;
}
