#pragma once
// Opening and saving a project as the window's project commands do.

#include <set>
#include <string>

class EditDocument;

// Open Project: the shared open sequence (parameters, picture, matte, the
// stages the project asks to re-run). Any step that fails is an error.
// givenKeys receives the keys whose project values later stage runs keep,
// as if set on the command line: HL_LMIN when the project had highlights,
// the DEPTH_* keys when it had a depth.
bool openProjectFile(EditDocument& doc, const std::string& path, std::set<std::string>& givenKeys,
                     std::string& error);

// Save Project As, to path.
bool saveProjectFile(const EditDocument& doc, const std::string& path, std::string& error);

// Records the paths of a picture, a matte and a texture loaded from the
// command line, as Open Image, Open Alpha Map and the texture page do, so a
// saved project names them.
void recordPicturePath(const std::string& path);
void recordMattePath(const std::string& path);
void recordTexturePath(const std::string& path);
