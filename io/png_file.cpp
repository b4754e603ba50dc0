/*
 * Reads PNG files into blue-first bytes with an optional opacity map, and writes such bytes out as
 * RGB, both through libpng. Errors inside libpng do not return: pngError stores the text and jumps
 * back to the setjmp in decode or encode, which then returns false. For that reason readPng and
 * writePng own the structures and buffers, call the inner function, and free the structures once
 * it has come back.
 */
#include "io/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "io/float_picture.h"
#include "io/safe_file.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// libpng requires that an error handler never returns, hence the jump. The error pointer is the
// string given when the structure was created, so the text survives the jump and can be read
// afterwards.
[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message ? message : "damaged";
    png_longjmp(png, 1);
}
// Warnings are dropped, and decoding or encoding goes on after them.
void pngWarning(png_structp, png_const_charp) {}

// Everything that owns memory lives here, outside the function that calls
// setjmp, so that a longjmp out of libpng skips no destructor.
struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    // Stays negative until readPng fills it from bytesLeft; decode uses it to judge whether the
    // promised size is plausible.
    std::int64_t fileBytes = -1;
    std::vector<std::uint8_t> row;
    std::vector<png_bytep> rowPointers;
    EightBitPicture picture;
};

// Converts one open file into s.picture. setjmp returns zero when first called and nonzero after
// an error, so a failure in a later libpng call comes out at the first line as false.
bool decode(ReadState& s, std::FILE* f, SampleRounding rounding) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_init_io(s.png, f);
    // Sizes are checked here before libpng allocates anything for the rows;
    // the limits cut off a header that promises billions of pixels.
    png_set_user_limits(s.png, 1u << 20, 1u << 20);
    png_set_chunk_malloc_max(s.png, 64u << 20);
    // Texts and other metadata are never used; skipped unread, since libpng
    // sizes a text chunk's buffer from its length field before checking it.
    static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0pCAL\0sCAL";
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 9);
    png_read_info(s.png, s.info);
    const png_uint_32 width = png_get_image_width(s.png, s.info);
    const png_uint_32 height = png_get_image_height(s.png, s.info);
    if (!pictureSizeAllowed(width, height)) {
        s.message = "the PNG size is not one this program takes";
        return false;
    }
    const int colourType = png_get_color_type(s.png, s.info);
    const int depth = png_get_bit_depth(s.png, s.info);
    // The rows are deflated: a header that promises far more than the file
    // could unpack to is refused before the picture is allocated.
    const std::uint64_t raw = std::uint64_t(width) * height * png_get_channels(s.png, s.info) * std::uint64_t(depth) / 8;
    // raw counts the samples as stored, before any expansion: 1000 x 1000 pixels are 4000000 bytes
    // as 8-bit RGBA but 125000 as 1-bit grey.
    if (!compressedSizePlausible(raw, s.fileBytes)) {
        s.message = "the PNG file holds fewer pixels than its size says";
        return false;
    }
    // Decided from the file's own header, because the filler added below gives every picture a
    // fourth channel and would make an opaque file look as if it had alpha.
    const bool hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s.png, s.info, PNG_INFO_tRNS);
    // These calls only register conversions that libpng applies as rows are read. Together they
    // bring grey, palette and RGB input to four channels, so that a single row converter is
    // enough.
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
    if (png_get_valid(s.png, s.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s.png);
    if (!(colourType & PNG_COLOR_MASK_COLOR) && colourType != PNG_COLOR_TYPE_PALETTE) png_set_gray_to_rgb(s.png);
    // The filler is the largest sample value, so added alpha means fully opaque.
    if (!hasAlpha) png_set_add_alpha(s.png, depth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(s.png);
    // From here on the info structure describes the converted rows. Depth, channels and row bytes
    // must be asked for after this call: a 2-bit palette file now reports 8 bits.
    png_read_update_info(s.png, s.info);
    const bool sixteen = png_get_bit_depth(s.png, s.info) == 16;
    if (png_get_channels(s.png, s.info) != 4) {
        s.message = "the PNG channels do not expand to RGBA";
        return false;
    }
    // Rows are read one at a time, except for an interlaced file, whose
    // passes each touch the whole picture.
    const std::size_t rowBytes = png_get_rowbytes(s.png, s.info);
    std::vector<std::uint8_t>& rgba = s.row;
    // Holds a single row for a plain file, or the whole picture when there are several passes.
    rgba.assign(rowBytes * (passes > 1 ? height : 1), 0);
    s.picture.colour.resize(std::int32_t(width), std::int32_t(height));
    // Without alpha in the file the map stays empty instead of being filled with ones.
    if (hasAlpha) s.picture.atLeastHalfOpaque.assign(std::size_t(width) * height, 0);
    auto convertRow = [&](const std::uint8_t* src, png_uint_32 y) {
        ColorB* dst = s.picture.colour.pixels() + std::size_t(y) * width;
        for (png_uint_32 x = 0; x < width; ++x) {
            std::uint16_t v[4];
            // PNG stores 16-bit samples high byte first, so the bytes 12 34 (hex) become 0x1234 on
            // any machine.
            for (int c = 0; c < 4; ++c)
                v[c] = sixteen ? std::uint16_t((src[8 * x + 2 * c] << 8) | src[8 * x + 2 * c + 1]) : src[4 * x + c];
            // The index 2 - c turns red-first samples into blue-first pixels. Only 16-bit samples
            // need the rounding rule; 8-bit ones are kept unchanged.
            for (int c = 0; c < 3; ++c)
                dst[x][2 - c] = sixteen ? byteOf16(v[c], rounding) : std::uint8_t(v[c]);
            // The upper half of the range counts as opaque: with 8 bits, 128 gives 1 and 127 gives
            // 0.
            if (hasAlpha)
                s.picture.atLeastHalfOpaque[std::size_t(y) * width + x] = sixteen ? v[3] >= 32768 : v[3] >= 128;
        }
    };
    if (passes > 1) {
        s.rowPointers.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) s.rowPointers[y] = rgba.data() + std::size_t(y) * rowBytes;
        // This call runs all the passes. Rows are converted only afterwards, since an earlier pass
        // leaves gaps in them.
        png_read_image(s.png, s.rowPointers.data());
        for (png_uint_32 y = 0; y < height; ++y) convertRow(s.rowPointers[y], y);
    } else {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(s.png, rgba.data(), nullptr);
            convertRow(rgba.data(), y);
        }
    }
    // Reads what follows the pixels up to the end chunk; an error there still fails the whole
    // read, although the rows are already converted.
    png_read_end(s.png, nullptr);
    return true;
}

}  // namespace

EightBitPicture readPng(const char* path, SampleRounding rounding) {
    std::unique_ptr<std::FILE, FileCloser> f(path ? std::fopen(path, "rb") : nullptr);
    if (!f) throw std::runtime_error("the PNG file cannot be opened");
    ReadState s;
    s.fileBytes = bytesLeft(f.get());
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.message, pngError, pngWarning);
    if (!s.png) throw std::runtime_error("not enough memory for the PNG reader");
    s.info = png_create_info_struct(s.png);
    bool ok = false;
    // The containers in decode can throw between libpng calls. Catching that here lets the
    // structures be destroyed below before the failure is reported.
    try {
        ok = s.info && decode(s, f.get(), rounding);
    } catch (const std::bad_alloc&) {
        s.message = "not enough memory for the picture";
    }
    png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
    if (!ok) throw std::runtime_error("the PNG file is damaged: " + s.message);
    // A member of a local object is not moved by itself on return, so the move avoids copying the
    // pixels.
    return std::move(s.picture);
}

namespace {

// The row buffer comes from the caller, so a jump out of libpng passes over no destructor here. It
// must hold three bytes for each pixel of the width.
bool encode(png_structp png, png_infop info, std::FILE* out, const ByteImage& picture, std::vector<std::uint8_t>& row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Sets sRGB with the gAMA (1/2.2) and cHRM values that go with it.
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const ColorB* src = picture.pixels() + std::size_t(y) * std::size_t(picture.width);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            // Pixel 2 fills bytes 6 to 8 of the row, red first, although its blue is stored first.
            row[3 * std::size_t(x)] = src[x][2];
            row[3 * std::size_t(x) + 1] = src[x][1];
            row[3 * std::size_t(x) + 2] = src[x][0];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool writePng(const ByteImage& picture, const std::string& path, std::string& error) {
    if (picture.empty() || !picture.pixels()) {
        error = "cannot write " + path + ": the picture is empty";
        return false;
    }
    return writeFileSafely(
        path,
        [&](std::FILE* out) {
            // Must outlive png, because pngError writes through the address given to the structure
            // here.
            std::string message;
            png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, pngError, pngWarning);
            if (!png) return false;
            png_infop info = png_create_info_struct(png);
            std::vector<std::uint8_t> row(std::size_t(picture.width) * 3);
            const bool ok = info && encode(png, info, out, picture, row);
            // Runs after success and failure alike, since encode returns normally even when libpng
            // has jumped.
            png_destroy_write_struct(&png, info ? &info : nullptr);
            return ok;
        },
        error);
}
