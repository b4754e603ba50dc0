/*
 * Writes the document's pictures and figures into a folder. dumpDocument lists the pictures in
 * three tables by type, pairing a file name with a pointer into the document, then writes each
 * table in turn: gray and colour pictures as PFM, byte pictures as BMP. The text from statsText
 * goes out last, as stats.txt. Each path joins the caller's list only after its file was written,
 * so after a failure the list names the finished files.
 */
#include "cli/document_dump.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "io/pfm_writer.h"
#include "cli/results.h"
#include "io/safe_file.h"
#include "core/edit_document.h"
#include "io/bmp_file.h"

namespace {

// The picture is borrowed from the document and may be null here, as the depth estimator holds its
// two pictures through pointers.
struct GrayEntry {
    const char* name;
    const GrayImage* picture;
};
struct ColorEntry {
    const char* name;
    const ColorImage* picture;
};
struct ByteEntry {
    const char* name;
    const ByteImage* picture;
};

// A line longer than the buffer would be cut and lose its newline, so names have to stay short.
// The float 0.1 comes out as 0.100000001.
void appendLine(std::string& out, const char* name, double value) {
    char line[96];
    // Nine significant digits give every float back exactly.
    std::snprintf(line, sizeof line, "%s %.9g\n", name, value);
    out += line;
}

}  // namespace

// No figure is left out: the lines and their order stay the same whatever the document holds, and
// histogramReady is written as 1 or 0.
std::string statsText(const EditDocument& doc) {
    std::string out;
    appendLine(out, "histogramReady", doc.histogramReady ? 1 : 0);
    appendLine(out, "autoThreshold", doc.autoThreshold);
    appendLine(out, "peakLuminance", doc.peakLuminance);
    appendLine(out, "maxLuminance", doc.maxLuminance);
    appendLine(out, "logLow", doc.logLow);
    appendLine(out, "logStep", doc.logStep);
    appendLine(out, "semiSaturation", doc.depthEstimator.semiSaturation);
    appendLine(out, "probeRadius", doc.brdfModel.probeRadius);
    appendLine(out, "probeCenterX", doc.brdfModel.probeCenterX);
    appendLine(out, "probeCenterY", doc.brdfModel.probeCenterY);
    // Counts below 1000000000 fit the nine digits and print as plain whole numbers.
    appendLine(out, "lightCount", double(doc.brdfModel.lightDirections.size()));
    return out;
}

bool dumpDocument(const EditDocument& doc, const std::string& folder, std::vector<std::string>& written,
                  std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The result is not used, because it is also false when the folder is already there. Whether a
    // folder exists afterwards decides.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) {
        error = "cannot create the folder " + folder + (ec ? ": " + ec.message() : "");
        return false;
    }
    const fs::path base(folder);
    const DepthEstimator& depth = doc.depthEstimator;

    // A new picture needs only a line in the table of its type; the loops below do the rest.
    const GrayEntry grays[] = {
        {"sourceLuminance", &doc.sourceLuminance},
        {"displayLuminance", &doc.displayLuminance},
        {"glossLuminance", &doc.glossLuminance},
        {"filteredResponse", &doc.filteredResponse},
        {"response", depth.response.get()},
        {"depth", depth.depth.get()},
    };
    const ColorEntry colors[] = {
        {"sourceImage", &doc.sourceImage},       {"inpaintedImage", &doc.inpaintedImage},
        {"mirrorFill", &doc.mirrorFill},         {"retextureImage", &doc.retextureImage},
        {"textureImage", &doc.textureImage},     {"gradientImage", &doc.gradientImage},
        {"normalImage", &doc.normalImage},       {"brdfImage", &doc.brdfImage},
        {"lightColors", &doc.brdfModel.lightColors},
    };
    const ByteEntry bytes[] = {
        {"sourceDisplay", &doc.sourceDisplay},       {"matte", &doc.matte},
        {"histogramPicture", &doc.histogramPicture}, {"glossDisplay", &doc.glossDisplay},
        {"highlightMask", &doc.highlightMask},       {"inpaintedDisplay", &doc.inpaintedDisplay},
        {"retextureDisplay", &doc.retextureDisplay}, {"depthDisplay", &doc.depthDisplay},
        {"brdfDisplay", &doc.brdfDisplay},
    };

    for (const GrayEntry& e : grays) {
        // Null has to be tested before empty() is called. The other two loops need no such test,
        // as their tables hold addresses of members.
        if (!e.picture || e.picture->empty()) continue;
        const std::string path = (base / (std::string(e.name) + ".pfm")).string();
        // writePfm fills error itself.
        if (!writePfm(*e.picture, path, error)) return false;
        written.push_back(path);
    }
    for (const ColorEntry& e : colors) {
        if (e.picture->empty()) continue;
        const std::string path = (base / (std::string(e.name) + ".pfm")).string();
        if (!writePfm(*e.picture, path, error)) return false;
        written.push_back(path);
    }
    for (const ByteEntry& e : bytes) {
        if (e.picture->empty()) continue;
        const std::string path = (base / (std::string(e.name) + ".bmp")).string();
        // Tells only whether it worked, so the reason is asked for separately, right after the
        // failure.
        if (!writeBmp(*e.picture, path.c_str())) {
            error = "cannot write " + path + ": " + writeFailure(path);
            return false;
        }
        written.push_back(path);
    }
    const std::string statsPath = (base / "stats.txt").string();
    const std::string stats = statsText(doc);
    if (!writeFileSafely(
            statsPath, [&](std::FILE* out) { return std::fwrite(stats.data(), 1, stats.size(), out) == stats.size(); },
            error))
        return false;
    // Listed too, so the caller's count includes it: five pictures make six files.
    written.push_back(statsPath);
    return true;
}
