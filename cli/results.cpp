/*
 * Writes one of the result pictures to a file or to standard output. A name is looked up in
 * kResults, whose entry says which document picture to write, which final render precedes saving
 * and which stage to suggest when it is missing. saveResult renders first and savePreview does
 * not; both end in writePicture, which refuses empty pictures and picks the format. Error texts
 * are built from the document's state or, for failed BMP files, from errno and the path.
 */
#include "cli/results.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/stages.h"
#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "io/result_file.h"

namespace {

// Marks entries that are written as they stand even by saveResult.
constexpr int kNoRender = -1;

// The display entries in the window's order, with the final-render kind
// Save Result uses for each and the stage that makes it.
struct ResultEntry {
    const char* name;
    int finalKind;
    const char* stage;
    ByteImage EditDocument::*picture;
};

// An entry's position is also the index handed to writeResultFile, so reordering the table changes
// what that call receives.
const ResultEntry kResults[] = {
    {"source", 4, "", &EditDocument::sourceDisplay},
    {"matte", kNoRender, "", &EditDocument::matte},
    {"depth", kNoRender, "depth", &EditDocument::depthDisplay},
    {"inpainted", 3, "inpaint", &EditDocument::inpaintedDisplay},
    {"gloss", 2, "gloss", &EditDocument::glossDisplay},
    {"retexture", 0, "retexture", &EditDocument::retextureDisplay},
    {"brdf", 1, "brdf", &EditDocument::brdfDisplay},
};

const ResultEntry* findResult(const std::string& name) {
    for (const ResultEntry& r : kResults)
        if (name == r.name) return &r;
    return nullptr;
}

std::string emptyReason(const EditDocument& doc, const ResultEntry& r) {
    // The matte is exempt because its absence is the better reason even when no picture is loaded
    // either.
    if (doc.sourceImage.empty() && std::string(r.name) != "matte") return "no picture is loaded";
    if (std::string(r.name) == "matte") return "no matte is loaded";
    return std::string("run ") + r.stage + " first";
}

// "-": the file is made in a private temporary folder and copied to
// standard output, so formats that seek while writing work too.
bool writeToStandardOutput(const EditDocument& doc, int index, const ByteImage& display,
                           const ResultFileOptions& options, std::string& error) {
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "velmora-out-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and folder
    // then holds the real name.
    if (!mkdtemp(folder.data())) {
        error = std::string("cannot write to standard output: ") + std::strerror(errno);
        return false;
    }
    const std::string file = folder + "/result.bmp";
    bool ok = writeResultFile(doc, index, display, ResultFormat::Bmp, file, options, error);
    if (ok) {
        std::ifstream in(file, std::ios::binary);
        char buffer[1 << 16];
        while (ok && in) {
            // The last read usually comes up short and ends the loop, but gcount still gives its
            // bytes: a 100000-byte file is copied as 65536 and then 34464.
            in.read(buffer, sizeof buffer);
            const std::size_t n = std::size_t(in.gcount());
            ok = std::fwrite(buffer, 1, n, stdout) == n;
        }
        // stdout is buffered, so a full disk or closed pipe may show up only at the flush.
        ok = ok && std::fflush(stdout) == 0;
        if (!ok) error = "cannot write to standard output";
    } else {
        error = "cannot write to standard output";
    }
    std::error_code ec;
    // Runs after success and failure alike; the error code overload keeps a failed removal from
    // throwing or changing the result.
    fs::remove_all(folder, ec);
    return ok;
}

bool writePicture(const EditDocument& doc, const ResultEntry& r, const std::string& path,
                  const ResultFileOptions& options, std::string& error) {
    const ByteImage& picture = doc.*(r.picture);
    // The index comes from pointer subtraction, so r must be an element of kResults itself, not a
    // copy; gloss gives 4.
    const int index = int(&r - kResults);
    if (picture.empty()) {
        error = std::string(r.name) + " has no picture to write: " + emptyReason(doc, r);
        return false;
    }
    if (path == "-") return writeToStandardOutput(doc, index, picture, options, error);
    const ResultFormat format = resultFormatOf(path).value_or(ResultFormat::Bmp);
    if (!writeResultFile(doc, index, picture, format, path, options, error)) {
        // For BMP the message is rebuilt from errno, so nothing may come between the failed write
        // and writeFailure. Other formats keep the error that writeResultFile set.
        if (format == ResultFormat::Bmp) error = "cannot write " + path + ": " + writeFailure(path);
        return false;
    }
    return true;
}

}  // namespace

std::string writeFailure(const std::string& path) {
    // The writer's own reason, taken before anything here can change it.
    const int written = errno;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::path(path).parent_path();
    // A bare name such as "out.bmp" has no parent part and means the current folder.
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) return "its folder does not exist";
    if (access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
    if (fs::is_directory(path, ec)) return "it is a folder";
    // The errno saved on entry is used only when the path itself shows no cause; zero means no
    // system call left a reason.
    return written != 0 ? std::strerror(written) : "the file could not be written";
}

bool saveResult(EditDocument& doc, const std::string& result, const std::string& path,
                const ResultFileOptions& options, std::string& error) {
    const ResultEntry* r = findResult(result);
    if (!r) {
        error = "unknown result \"" + result + "\"";
        return false;
    }
    // Tested before rendering, so a BRDF that was never made gives advice to run the stage.
    if (r->finalKind == 1 && doc.brdfImage.empty()) {
        // Only the display of an existing render is redone.
        error = "brdf has no picture to write: " + emptyReason(doc, *r);
        return false;
    }
    // The test also keeps -1 from being converted to a huge unsigned kind.
    if (r->finalKind != kNoRender) {
        const bool rendered = doc.renderFinal(unsigned(r->finalKind));
        // The BRDF kind reports false by design; the others report refusals,
        // and the window would then write a stale or empty picture.
        if (!rendered && r->finalKind != 1 && r->finalKind != 4) {
            const std::string reason = refusalReason(doc, r->stage);
            error = "cannot render " + result + " for saving: " +
                    (reason.empty() ? "the stage reported a failure" : reason);
            return false;
        }
    }
    return writePicture(doc, *r, path, options, error);
}

bool savePreview(const EditDocument& doc, const std::string& result, const std::string& path,
                 const ResultFileOptions& options, std::string& error) {
    // The document is const here: nothing is rendered, and a stage that has not run leads to the
    // empty-picture error.
    const ResultEntry* r = findResult(result);
    if (!r) {
        error = "unknown result \"" + result + "\"";
        return false;
    }
    return writePicture(doc, *r, path, options, error);
}
