#include "cli/project_commands.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/results.h"
#include "core/edit_document.h"
#include "io/project_file.h"
#include "io/project_record.h"
#include "io/project_stages.h"

namespace {

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

std::string unreadableProject(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return "no such file";
    if (std::filesystem::is_directory(path, ec)) return "it is a folder";
    std::ifstream in(path);
    if (!in) return "it cannot be read";
    return "it is not a Velmora project (its first line is not \"KOV PROJ\")";
}

}  // namespace

bool openProjectFile(EditDocument& doc, const std::string& path, std::string& error) {
    ProjectRecord& record = theProjectRecord();
    const ProjectOpenResult opened = openProjectSequence(doc, record, absolutePath(path));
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
    return true;
}

bool saveProjectFile(const EditDocument& doc, const std::string& path, std::string& error) {
    if (!saveProject(doc, theProjectRecord(), absolutePath(path))) {
        error = "cannot save project " + path + ": " + writeFailure(path);
        return false;
    }
    return true;
}

void recordPicturePath(const std::string& path) { theProjectRecord().sourcePath = absolutePath(path); }

void recordMattePath(const std::string& path) { theProjectRecord().mattePath = absolutePath(path); }
