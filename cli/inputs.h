#pragma once
// Loading the picture, the matte and the texture into the document,
// with the paths recorded as the window records them.

#include <string>

class EditDocument;

bool loadPicture(EditDocument& doc, const std::string& path, std::string& error);
bool loadMatteFile(EditDocument& doc, const std::string& path, std::string& error);
bool loadTexture(EditDocument& doc, const std::string& path, std::string& error);
