/*
 * Chooses a result format from a path's extension and tells the linear formats from those written
 * from display bytes.
 */
#include "io/result_file.h"

#include <algorithm>
#include <cctype>

std::optional<ResultFormat> resultFormatOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "out.d/result" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    std::string ext = path.substr(dot + 1);
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == "bmp") return ResultFormat::Bmp;
    if (ext == "png") return ResultFormat::Png;
    if (ext == "jpg" || ext == "jpeg") return ResultFormat::Jpeg;
    if (ext == "tif" || ext == "tiff") return ResultFormat::Tiff;
    if (ext == "exr") return ResultFormat::Exr;
    if (ext == "pfm") return ResultFormat::Pfm;
    if (ext == "hdr") return ResultFormat::Hdr;
    return std::nullopt;
}

const char* resultExtensions() { return ".bmp .png .jpg .tif .exr .pfm .hdr"; }

bool isLinearFormat(ResultFormat format) {
    return format == ResultFormat::Exr || format == ResultFormat::Pfm || format == ResultFormat::Hdr;
}
