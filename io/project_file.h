#pragma once
// The project file (.prj): the first line "KOV PROJ", then one "KEY value"
// line per parameter, stage flag and picture path, with CR LF line ends.
// Picture paths are stored relative to the project's folder, with '\' as
// separator, so that a project folder moves together with its pictures and
// files travel between Windows and here.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "io/project_record.h"

class EditDocument;

inline constexpr int kProjectKeyCount = 42;

// The keys in the order they are written.
extern const std::array<const char*, kProjectKeyCount> kProjectKeys;

// One read of a project file's keys: for every key whether the file set it
// and the value it set last. Paths are already resolved against the folder.
struct ProjectValue {
    bool present = false;
    bool flag = false;
    std::int32_t integer = 0;  // TX_MODE holds the document's mode, already turned back
    float number = 0.0f;
    std::uint32_t seed = 0;  // LIGHT_SEED
    std::string path;        // empty for a TEXIMG of "N/A"
};
using ProjectValues = std::array<ProjectValue, kProjectKeyCount>;

// A relative newPath or path below is taken from the current folder and
// recorded as an absolute path.
// Saves to newPath, which becomes the current project file, or with an empty
// newPath to the record's projectFile (false when there is none). The file is
// written aside and renamed over the target only when complete, through a
// symbolic link to the file it names, keeping the permissions of the file it
// replaces: on failure the target and the record's projectFile/projectFolder
// are as they were, and errno tells why.
bool saveProject(const EditDocument& doc, ProjectRecord& record, const std::string& newPath = {});

// Opens path: it becomes the current project file as soon as it can be read,
// even if its first line is not "KOV PROJ" (then false). The keys found are
// applied to doc and record, and copied into *values when given. A first
// line past 127 characters or a path value past 1023 gives false with
// nothing applied.
bool openProject(EditDocument& doc, ProjectRecord& record, const std::string& path,
                 ProjectValues* values = nullptr);

// Whether the record's picture and texture paths can go on the lines of a
// project in folder (by default the record's): not when one holds a line
// break (an empty one, or one starting with a line feed, is written as
// "N/A"), nor when its relative form is longer than the 1023 characters a
// reader takes.
bool projectCanHoldPaths(const ProjectRecord& record, const std::string& folder);
bool projectCanHoldPaths(const ProjectRecord& record);

// The key lines. False when the stream is in a failed state before or after,
// or when a picture path cannot go on its line.
bool writeProjectKeys(std::ostream& out, const EditDocument& doc, const ProjectRecord& record);

// Reads key lines up to the end or up to the first value that does not
// read, and applies them. Always true.
bool readProjectKeys(std::istream& in, EditDocument& doc, ProjectRecord& record);

// The two halves of readProjectKeys. A path value longer than 1023
// characters ends the reading with *overLimit set.
ProjectValues parseProjectKeys(std::istream& in, const std::string& folder, bool* overLimit = nullptr);
void applyProjectValues(const ProjectValues& values, EditDocument& doc, ProjectRecord& record);

// path as seen from folder: ".." for every folder component past the shared
// leading run, then the rest of path, joined by '\'. Both '\' and '/' separate.
std::string makeRelativePath(const std::string& path, const std::string& folder);

// folder followed by the components of text, ".." stepping up (never above
// the root); joined by '/', absolute when folder is.
std::string resolveRelativePath(const std::string& text, const std::string& folder);
