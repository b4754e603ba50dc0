#pragma once
// Opening a project as a whole: the file, the picture, the matte and the
// texture, then the project's values again (the loads reset part of them)
// and its stages. The window and the command line both open projects
// through this.

#include <string>

#include "io/project_file.h"

class EditDocument;

struct ProjectOpenResult {
    bool projectRead = false;    // false: "Can not open this project!"
    bool sourceLoaded = false;   // false: "Can't open %s." with record.sourcePath
    bool matteLoaded = false;    // false: "Can't open %s." with record.mattePath
    bool textureLoaded = true;   // false: "Can't open %s." with record.texturePath
};

// openProject, loadSource(sourcePath), loadMatte(mattePath) (both loads run
// even when the project could not be read), the texture when TEXIMG names
// one, the project's values applied again, then rerunProjectStages.
// A project whose TEXIMG says "N/A" drops the texture in use; one without
// the key (an older file) keeps it. A texture that does not load leaves none.
ProjectOpenResult openProjectSequence(EditDocument& doc, ProjectRecord& record, const std::string& path);
