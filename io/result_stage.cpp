/*
 * Fetches or rebuilds the linear picture behind a result index and writes results to disk.
 * writeResultFile sends display formats straight to their writers with the 8-bit picture; for
 * linear formats it ignores that picture and asks linearResultPicture instead. The two output
 * images double as the signal between them: whichever is not empty decides between the one-channel
 * and the colour writer.
 */
#include "io/result_file.h"

#include "core/edit_document.h"
#include "core/parallel.h"
#include "io/bmp_file.h"
#include "io/exr_writer.h"
#include "io/jpeg_file.h"
#include "io/pfm_writer.h"
#include "io/png_file.h"
#include "io/rgbe_writer.h"
#include "io/tiff_writer.h"
#include "material/gloss_stage.h"

bool linearResultPicture(const EditDocument& doc, int index, ColorImage& colour, GrayImage& grey) {
    // Both are emptied first, since callers tell by emptiness which one was filled and a leftover
    // picture would be taken for this result.
    colour.clear();
    grey.clear();
    switch (index) {
        case 0: colour = doc.sourceImage; break;
        case 1: colour = toColorImage(doc.matte); break;
        case 2: {
            // As the display shows it: the filtered response inside the object.
            if (!doc.DO_DEPTH || !doc.filteredResponse.sameSize(doc.matte) || doc.matte.empty()) return false;
            grey.resize(doc.matte.width, doc.matte.height);
            const std::int32_t w = doc.matte.width;
            // Rows write separate ranges of grey, so they can run in parallel without locking.
            parallelRows(doc.matte.height, [&](std::int32_t y) {
                const std::size_t row = std::size_t(y) * std::size_t(w);
                for (std::size_t i = row; i < row + std::size_t(w); ++i)
                    grey[i] = doc.matte[i][2] != 0 ? doc.filteredResponse[i] : 0.0f;
            });
            break;
        }
        case 3: colour = doc.inpaintedImage; break;
        // The sizes must agree because the remapping takes picture, luminance and matte together.
        case 4: {
            // The edit keeps only its display; its colours are made again.
            if (!doc.DO_GROSS || doc.sourceImage.empty() || !doc.matte.sameSize(doc.sourceImage) ||
                !doc.sourceLuminance.sameSize(doc.sourceImage))
                return false;
            // remapGloss needs a grey target as well; it is dropped here and the colours are kept.
            GrayImage remapped(doc.sourceImage.width, doc.sourceImage.height);
            colour.resize(doc.sourceImage.width, doc.sourceImage.height);
            remapGloss(glossCurveOf(doc), doc.sourceImage, doc.sourceLuminance, doc.matte, remapped, colour);
            break;
        }
        case 5: colour = doc.retextureImage; break;
        case 6: colour = doc.brdfImage; break;
        default: return false;
    }
    // A stage that has not run leaves its copied image empty, which becomes false here.
    return !colour.empty() || !grey.empty();
}

bool writeResultFile(const EditDocument& doc, int index, const ByteImage& display, ResultFormat format,
                     const std::string& path, const ResultFileOptions& options, std::string& error) {
    if (!isLinearFormat(format)) {
        switch (format) {
            case ResultFormat::Png: return writePng(display, path, error);
            case ResultFormat::Jpeg: return writeJpeg(display, path, error);
            case ResultFormat::Tiff: return writeTiff(display, path, error);
            // Linear formats were excluded above, so this is Bmp. Its writer takes no error text,
            // hence the message made here.
            default:
                if (writeBmp(display, path.c_str())) return true;
                error = "cannot write " + path;
                return false;
        }
    }
    ColorImage colour;
    GrayImage grey;
    if (!linearResultPicture(doc, index, colour, grey)) {
        error = "cannot write " + path + ": the result has no linear picture yet";
        return false;
    }
    // The sample choice matters to EXR alone.
    const ExrSamples samples = options.exrFloat ? ExrSamples::Float : ExrSamples::Half;
    const bool isGrey = !grey.empty();
    switch (format) {
        case ResultFormat::Exr:
            return isGrey ? writeExr(grey, samples, path, error) : writeExr(colour, samples, path, error);
        case ResultFormat::Pfm: return isGrey ? writePfm(grey, path, error) : writePfm(colour, path, error);
        // Reached for Hdr, the one linear format left.
        default: return isGrey ? writeRgbe(grey, path, error) : writeRgbe(colour, path, error);
    }
}
