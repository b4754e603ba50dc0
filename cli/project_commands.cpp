/*
 * Opens and saves project files for the command line and turns failures into one-line errors. Both
 * directions share the single record from theProjectRecord, which holds the paths of the picture,
 * matte and texture; the record functions fill it when those are loaded outside a project. After a
 * successful open the file is read a second time, only to learn which parameter keys later stage
 * runs must treat as given.
 */
#include "cli/project_commands.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/results.h"
#include "core/edit_document.h"
#include "io/project_file.h"
#include "io/project_parameters.h"
#include "io/project_record.h"
#include "io/project_stages.h"

namespace {

// Makes the path absolute against the current folder and folds "." and ".." by text alone, without
// resolving links: in /work, "a/../b.bmp" becomes "/work/b.bmp". If the current folder cannot be
// determined, the path comes back unchanged.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// Finds the reason afterwards by probing the path, from the most basic cause to the least. The
// folder test precedes the opening because opening a folder for reading can succeed on some
// systems, which would blame the first line instead.
std::string unreadableProject(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "no such file";
    if (std::filesystem::is_directory(path, ec)) return "it is a folder";
    std::ifstream in(path);
    if (!in) return "it cannot be read";
    return "it is not a Velmora project (its first line is not \"KOV PROJ\")";
}

// The stages whose parameters a project carries, by the flag that says the
// stage ran with them.
void keysKeptFrom(const std::string& path, const std::string& folder, std::set<std::string>& givenKeys) {
    std::ifstream in(path, std::ios::binary);
    std::string firstLine;
    // The signature line is consumed here, so the parser starts at the keys.
    if (!std::getline(in, firstLine)) return;
    const ProjectValues values = parseProjectKeys(in, folder);
    // A flag counts only if its key is known, the file holds it and its value is true; an absent
    // key therefore reads as not set.
    auto flagSet = [&](const char* key) {
        const int i = parameterIndex(key);
        return i >= 0 && values[std::size_t(i)].present && values[std::size_t(i)].flag;
    };
    if (flagSet("DO_HL")) givenKeys.insert("HL_LMIN");
    if (flagSet("DO_DEPTH"))
        for (const char* key : {"DEPTH_RESPONSE", "DEPTH_VARS", "DEPTH_VARL", "DEPTH_RESHAPE"}) givenKeys.insert(key);
}

}  // namespace

bool openProjectFile(EditDocument& doc, const std::string& path, std::set<std::string>& givenKeys,
                     std::string& error) {
    ProjectRecord& record = theProjectRecord();
    const ProjectOpenResult opened = openProjectSequence(doc, record, absolutePath(path));
    // The checks go from the project file to picture, matte and texture, and the first failure is
    // the one reported. givenKeys is extended only after all four pass.
    if (!opened.projectRead) {
        error = "cannot open project " + path + ": " + unreadableProject(path);
        return false;
    }
    if (!opened.sourceLoaded) {
        error = "project " + path + ": cannot load picture " + record.sourcePath;
        return false;
    }
    if (!opened.matteLoaded) {
        error = "project " + path + ": cannot load matte " + record.mattePath;
        return false;
    }
    if (!opened.textureLoaded) {
        error = "project " + path + ": cannot load texture " + record.texturePath;
        return false;
    }
    keysKeptFrom(absolutePath(path), record.projectFolder, givenKeys);
    return true;
}

bool saveProjectFile(const EditDocument& doc, const std::string& path, std::string& error) {
    if (!saveProject(doc, theProjectRecord(), absolutePath(path))) {
        // The writer's reason is kept for writeFailure across the check.
        const int saved = errno;
        // The folder is taken from the absolute path, so a bare file name still gives a real
        // folder to measure the picture paths from.
        const std::string folder = std::filesystem::path(absolutePath(path)).parent_path().string();
        const bool linesHold = projectCanHoldPaths(theProjectRecord(), folder);
        errno = saved;
        // A path that does not fit on a project line is reported ahead of any system error, since
        // errno would not explain it.
        error = "cannot save project " + path + ": " +
                (!linesHold
                     ? std::string("a picture path holds a line break or is longer than 1023 characters "
                                   "from the project's folder, which a project line cannot carry")
                     : writeFailure(path));
        return false;
    }
    return true;
}

void recordPicturePath(const std::string& path) { theProjectRecord().sourcePath = absolutePath(path); }

void recordMattePath(const std::string& path) { theProjectRecord().mattePath = absolutePath(path); }

void recordTexturePath(const std::string& path) { theProjectRecord().texturePath = absolutePath(path); }
