#pragma once
// Reading a matte for the document's picture, aside from the document.

#include <string>

#include "core/image.h"

class EditDocument;

// Reads path as a matte for doc's picture into matte, without touching doc.
// False with the reason in why when the file does not read as a 24-bit BMP
// or, with a picture loaded, has another size than the picture.
bool readMatteFor(const EditDocument& doc, const char* path, ByteImage& matte, std::string& why);

// The reason loadMatte gives for path, or empty when the matte fits. A pipe
// is not read again.
std::string matteProblem(const EditDocument& doc, const char* path);
