#include "io/project_record.h"

bool ProjectRecord::setProjectFile(const std::string& path) {
    projectFile = path;
    const std::string::size_type k = path.find_last_of("\\/");
    if (k == std::string::npos) return false;
    // A file in the root keeps the root as its folder, so that paths resolved
    // against it stay absolute.
    projectFolder = k == 0 ? path.substr(0, 1) : path.substr(0, k);
    return true;
}

ProjectRecord& theProjectRecord() {
    static ProjectRecord record;
    return record;
}
