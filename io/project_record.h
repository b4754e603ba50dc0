#pragma once
// The paths of the current edit: the project file and its folder, the
// source picture and the matte. Kept apart from the edit document.

#include <string>

struct ProjectRecord {
    std::string projectFolder;  // folder of projectFile, no trailing separator ("/" for the root)
    std::string projectFile;    // empty until a project has been opened or saved
    std::string sourcePath;
    std::string mattePath;
    std::string texturePath;  // the External Texture picture; empty when none was loaded

    // Makes path the current project file and its folder the project folder.
    // Without a separator in path the folder stays as it was and false is
    // returned. Both '\' and '/' separate.
    bool setProjectFile(const std::string& path);
};

// The application's record.
ProjectRecord& theProjectRecord();
