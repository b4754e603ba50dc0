#include "io/project_stages.h"

#include "core/edit_document.h"

bool EditDocument::rerunProjectStages() {
    // A flag stands for a result: the ones the project asked for are cleared
    // and set again only by the stages that manage to run.
    const bool wantHighlights = DO_HL;
    const bool wantGloss = DO_GROSS;
    const bool wantDepth = DO_DEPTH;
    const bool wantInpaint = DO_INPAINT;
    DO_HL = false;
    DO_GROSS = false;
    DO_DEPTH = false;
    DO_INPAINT = false;
    // The BRDF is rendered again from its own page.
    DO_BRDF = false;

    if (wantHighlights) setHighlightThreshold(HL_LMIN);
    if (wantGloss) editGloss();
    if (wantDepth) runDepth();
    if (wantInpaint) inpaint();
    if (DO_RETEX) retexture();
    return true;
}

ProjectOpenResult openProjectSequence(EditDocument& doc, ProjectRecord& record, const std::string& path) {
    ProjectOpenResult result;
    ProjectValues values;
    result.projectRead = openProject(doc, record, path, &values);
    result.sourceLoaded = doc.loadSource(record.sourcePath.c_str());
    result.matteLoaded = doc.loadMatte(record.mattePath.c_str());
    // Both loads reset flags and G_VALUE; the project's own values hold.
    applyProjectValues(values, doc, record);
    doc.rerunProjectStages();
    return result;
}
