#pragma once
// Result pictures out in the format the file's extension names: .bmp, .png,
// .jpg and .tif get the display bytes; .exr, .pfm and .hdr the result's
// linear picture before tone mapping.

#include <optional>
#include <string>

#include "core/image.h"

class EditDocument;

enum class ResultFormat { Bmp, Png, Jpeg, Tiff, Exr, Pfm, Hdr };

// By the extension, in any case: .bmp .png .jpg .jpeg .tif .tiff .exr .pfm
// .hdr; nothing for another or none.
std::optional<ResultFormat> resultFormatOf(const std::string& path);

// The extensions above, for messages and dialog filters.
const char* resultExtensions();

bool isLinearFormat(ResultFormat format);

struct ResultFileOptions {
    bool exrFloat = false;  // 32-bit float samples instead of half
};

// The linear picture of result index (the display selector's order): the
// source picture, the matte as values 0 to 1, the depth map (one channel,
// 0 outside the object, as its display), the inpainted picture, the colours
// the gloss edit makes, the re-textured picture and the BRDF render. colour
// or grey is filled; false when the result has none yet.
bool linearResultPicture(const EditDocument& doc, int index, ColorImage& colour, GrayImage& grey);

// Writes result index: display is its 8-bit picture. On failure error is one
// line naming the file; the target is then left as it was.
bool writeResultFile(const EditDocument& doc, int index, const ByteImage& display, ResultFormat format,
                     const std::string& path, const ResultFileOptions& options, std::string& error);
