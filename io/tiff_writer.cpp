/*
 * Saves a byte picture as a compressed RGB TIFF. The lambda given to writeFileSafely opens the
 * stream through openTiffStream, sets the tags, writes the rows from top to bottom and reports
 * whether all of it succeeded.
 */
#include "io/tiff_writer.h"

#include <vector>

#include "io/safe_file.h"
#include "io/tiff_stream.h"

bool writeTiff(const ByteImage& picture, const std::string& path, std::string& error) {
    if (picture.empty() || !picture.pixels()) {
        error = "cannot write " + path + ": the picture is empty";
        return false;
    }
    std::string messages;
    const bool ok = writeFileSafely(
        path,
        [&](std::FILE* out) {
            TIFF* t = openTiffStream(out, "w", messages);
            if (!t) return false;
            const std::uint32_t w = std::uint32_t(picture.width), h = std::uint32_t(picture.height);
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
            // The predictor tag belongs to the Deflate codec, so libtiff accepts it only once the
            // compression is set.
            TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            // The default strip height is worked out from the width, samples and bits set above.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
            std::vector<std::uint8_t> row(std::size_t(w) * 3);
            bool written = true;
            for (std::uint32_t y = 0; written && y < h; ++y) {
                const ColorB* src = picture.pixels() + std::size_t(y) * w;
                for (std::uint32_t x = 0; x < w; ++x) {
                    // Pixels hold blue, green, red in memory; the file wants red first.
                    row[3 * x] = src[x][2];
                    row[3 * x + 1] = src[x][1];
                    row[3 * x + 2] = src[x][0];
                }
                written = TIFFWriteScanline(t, row.data(), y, 0) == 1;
            }
            // TIFFClose returns nothing, so flushing first is what reveals a failed last write.
            written = written && TIFFFlush(t) == 1;
            TIFFClose(t);
            return written;
        },
        error);
    // libtiff's own message is more exact than the general one and replaces it.
    if (!ok && !messages.empty()) error = "cannot write " + path + ": " + messages;
    return ok;
}
