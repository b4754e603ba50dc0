/*
 * Loads the picture, matte and texture and turns a refusal into one line of the form "cannot load
 * ... : reason". Each function tries the load first and looks for the reason only after it failed.
 * The file system is asked before anything else, since a missing file or a folder explains the
 * failure better than a reader can. Only then do the document's own message, the file's format or
 * the reader's exception supply the text.
 */
#include "cli/inputs.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/edit_document.h"
#include "io/eight_bit_inputs.h"
#include "io/file_problems.h"
#include "io/picture_format.h"

namespace {

// A reason for a file that could not be read, when the file system has one.
std::string missingFile(const std::string& path) {
    namespace fs = std::filesystem;
    // With an error code given, these calls return false on trouble instead of throwing. An empty
    // result tells the caller to look for the reason elsewhere.
    std::error_code ec;
    if (!fs::exists(path, ec)) return "no such file";
    if (fs::is_directory(path, ec)) return "it is a folder";
    return "";
}

// The window's sentence about why, put in brackets inside this tool's line.
std::string inLine(std::string why) {
    if (why.empty()) return "";
    // The sentence ends up inside brackets in a longer line, so its full stop goes.
    if (why.back() == '.') why.pop_back();
    // Lowers the first letter only when a small one follows: "The file is cut." becomes " (the
    // file is cut)", while a word in capitals such as "TIFF" stays as it is. The casts are needed
    // because these functions are undefined for negative characters.
    if (why.size() > 1 && std::isupper(static_cast<unsigned char>(why[0])) &&
        std::islower(static_cast<unsigned char>(why[1])))
        why[0] = char(std::tolower(static_cast<unsigned char>(why[0])));
    return " (" + why + ")";
}

}  // namespace

bool loadPicture(EditDocument& doc, const std::string& path, std::string& error) {
    if (!doc.loadSource(path.c_str())) {
        const std::string missing = missingFile(path);
        std::string reason = missing;
        if (reason.empty() && !isPlainFile(path)) {
            // A pipe has given its bytes already: reading it again would
            // find nothing and blame the format.
            reason = doc.sourceFailure;
        } else if (reason.empty()) {
            const PictureFormat format = pictureFormatOfFile(path.c_str());
            // Also true for files of no known format; the branches below then tell a damaged
            // Radiance picture from something else entirely.
            const bool radiance = format != PictureFormat::OpenExr && format != PictureFormat::Pfm &&
                                  format != PictureFormat::Tiff;
            if (!radiance)
                reason = doc.sourceFailure;
            else if (format == PictureFormat::Radiance)
                reason = "not a readable Radiance picture" + inLine(doc.sourceFailure);
            else
                reason = "not a picture Velmora reads (Radiance, OpenEXR, PFM or TIFF)";
        }
        error = "cannot load picture " + path + ": " + reason;
        return false;
    }
    return true;
}

bool loadMatteFile(EditDocument& doc, const std::string& path, std::string& error) {
    if (doc.loadMatte(path.c_str())) return true;
    std::string reason = missingFile(path);
    if (reason.empty()) {
        // Read it again only to say why it was refused.
        try {
            // When this read succeeds, the two sizes are given as the reason; when it throws, the
            // exception's text is.
            const ByteImage matte = readMatteFile(path.c_str());
            reason = "the matte is " + std::to_string(matte.width) + " x " + std::to_string(matte.height) +
                     ", the picture " + std::to_string(doc.sourceImage.width) + " x " +
                     std::to_string(doc.sourceImage.height);
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    error = "cannot load matte " + path + ": " + reason;
    return false;
}

bool loadTexture(EditDocument& doc, const std::string& path, std::string& error) {
    try {
        // The assignment comes last, so after a failed read or conversion the document still has
        // its earlier texture.
        doc.textureImage = toColorImage(readTextureFile(path.c_str()));
    } catch (const std::exception& e) {
        const std::string missing = missingFile(path);
        error = "cannot load texture " + path + ": " + (missing.empty() ? std::string(e.what()) : missing);
        return false;
    }
    return true;
}
