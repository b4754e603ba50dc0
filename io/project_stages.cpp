#include "io/project_stages.h"

#include "core/edit_document.h"
#include "io/project_parameters.h"

namespace {

int keyIndex(const char* key) { return parameterIndex(key); }

}  // namespace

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
