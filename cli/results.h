#pragma once
// Writing the seven result pictures: --save renders again as Save Result
// does, --preview writes the picture as it stands.

#include <string>

#include "io/result_file.h"

class EditDocument;

// The file's extension picks the format (none: BMP); "-" writes the BMP to
// standard output.
bool saveResult(EditDocument& doc, const std::string& result, const std::string& path,
                const ResultFileOptions& options, std::string& error);
bool savePreview(const EditDocument& doc, const std::string& result, const std::string& path,
                 const ResultFileOptions& options, std::string& error);

// Why writeBmp could not create the file, for the error line.
std::string writeFailure(const std::string& path);
