/*
 * Decodes JPEG files into byte pictures and encodes them back, one row at a time through libjpeg.
 * A library error inside decode or encode ends in a longjmp to the setjmp at its top, which then
 * returns false. The state they use belongs to their callers, which destroy the library object
 * after success and failure alike. Reading reports failure by exception, writing through the
 * result of writeFileSafely.
 */
#include "io/jpeg_file.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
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

// base must stay the first member: the library hands the handlers a pointer to it, which they cast
// back to the whole ErrorManager.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

// The library requires that this handler does not return. The message is formatted before the
// jump, while the details of the error are still at hand.
[[noreturn]] void jpegExit(j_common_ptr info) {
    ErrorManager* e = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, e->message);
    std::longjmp(e->jump, 1);
}
// Warnings are not printed; a file that ends early, which the library would
// complete with grey, is refused.
void jpegQuiet(j_common_ptr info, int level) {
    // Negative levels are warnings. Those other than the early end are ignored, and decoding goes
    // on.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        ErrorManager* e = reinterpret_cast<ErrorManager*>(info->err);
        info->err->format_message(info, e->message);
        std::longjmp(e->jump, 1);
    }
}

// Everything that owns memory lives here, outside the function that calls
// setjmp, so that a longjmp out of libjpeg skips no destructor.
struct ReadState {
    jpeg_decompress_struct info;
    ErrorManager error;
    std::vector<std::uint8_t> row;
    ByteImage picture;
    std::string refusal;
    // -1 means unknown, as for a pipe; the plausibility check then lets the file pass.
    std::int64_t fileBytes = -1;
};

bool decode(ReadState& s, std::FILE* f) {
    // An error in the library calls below comes back here with a nonzero value. refusal is still
    // empty then, which tells readJpeg to use the library's message.
    if (setjmp(s.error.jump)) return false;
    jpeg_stdio_src(&s.info, f);
    jpeg_read_header(&s.info, TRUE);
    if (!pictureSizeAllowed(s.info.image_width, s.info.image_height)) {
        s.refusal = "the JPEG size is not one this program takes";
        return false;
    }
    // 4000 x 3000 with 3 components makes 36000000 raw bytes. A 5000-byte file allows 21528576 and
    // is refused before the picture is allocated.
    const std::uint64_t raw = std::uint64_t(s.info.image_width) * s.info.image_height * std::uint64_t(s.info.num_components);
    if (!compressedSizePlausible(raw, s.fileBytes)) {
        s.refusal = "the JPEG file holds fewer pixels than its size says";
        return false;
    }
    // Must stand between reading the header, which sets a default, and starting the decompression,
    // which uses it.
    s.info.out_color_space = JCS_RGB;  // grey and YCbCr alike
    jpeg_start_decompress(&s.info);
    if (s.info.output_components != 3) {
        s.refusal = "the JPEG colour model is not one this program reads";
        return false;
    }
    const std::uint32_t width = s.info.output_width;
    s.row.resize(std::size_t(width) * 3);
    s.picture.resize(std::int32_t(width), std::int32_t(s.info.output_height));
    while (s.info.output_scanline < s.info.output_height) {
        // Taken before the read, which advances output_scanline.
        const std::uint32_t y = s.info.output_scanline;
        JSAMPROW rows[1] = {s.row.data()};
        if (jpeg_read_scanlines(&s.info, rows, 1) != 1) {
            s.refusal = "the JPEG file ends early";
            return false;
        }
        ColorB* dst = s.picture.pixels() + std::size_t(y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            // The library delivers red, green, blue; a pixel here holds blue in element 0 and red
            // in element 2.
            dst[x][2] = s.row[3 * x];
            dst[x][1] = s.row[3 * x + 1];
            dst[x][0] = s.row[3 * x + 2];
        }
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

}  // namespace

ByteImage readJpeg(const char* path) {
    // A null path gives a null handle and so the same exception as a failed open.
    std::unique_ptr<std::FILE, FileCloser> f(path ? std::fopen(path, "rb") : nullptr);
    if (!f) throw std::runtime_error("the JPEG file cannot be opened");
    auto s = std::make_unique<ReadState>();
    // Measured before the library reads anything, so it is the size of the whole file.
    s->fileBytes = bytesLeft(f.get());
    s->info.err = jpeg_std_error(&s->error.base);
    s->error.base.error_exit = jpegExit;
    s->error.base.emit_message = jpegQuiet;
    jpeg_create_decompress(&s->info);
    // The library's own working memory is capped as well.
    s->info.mem->max_memory_to_use = 512L << 20;
    bool ok = false;
    try {
        ok = decode(*s, f.get());
    } catch (const std::bad_alloc&) {
        s->refusal = "not enough memory for the picture";
    }
    jpeg_destroy_decompress(&s->info);
    if (!ok)
        throw std::runtime_error(s->refusal.empty() ? std::string("the JPEG file is damaged: ") + s->error.message
                                                    : s->refusal);
    // The move is spelled out because a member of *s, unlike a local variable, would be copied.
    return std::move(s->picture);
}

namespace {

struct WriteState {
    jpeg_compress_struct info;
    ErrorManager error;
    std::vector<std::uint8_t> row;
};

bool encode(WriteState& s, std::FILE* out, const ByteImage& picture) {
    // As in decode, library errors below land here. The row buffer belongs to the caller, so the
    // jump skips no destructor.
    if (setjmp(s.error.jump)) return false;
    jpeg_stdio_dest(&s.info, out);
    s.info.image_width = JDIMENSION(picture.width);
    s.info.image_height = JDIMENSION(picture.height);
    s.info.input_components = 3;
    s.info.in_color_space = JCS_RGB;
    // Needs in_color_space set beforehand, and resets the tables, so the quality must follow it.
    jpeg_set_defaults(&s.info);
    jpeg_set_quality(&s.info, 95, TRUE);
    jpeg_start_compress(&s.info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both selects the source row and ends the
    // loop.
    while (s.info.next_scanline < s.info.image_height) {
        const ColorB* src = picture.pixels() + std::size_t(s.info.next_scanline) * std::size_t(picture.width);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            s.row[3 * std::size_t(x)] = src[x][2];
            s.row[3 * std::size_t(x) + 1] = src[x][1];
            s.row[3 * std::size_t(x) + 2] = src[x][0];
        }
        JSAMPROW rows[1] = {s.row.data()};
        jpeg_write_scanlines(&s.info, rows, 1);
    }
    // Writes out what the library still holds in its buffers; without it the file would be
    // incomplete.
    jpeg_finish_compress(&s.info);
    return true;
}

}  // namespace

bool writeJpeg(const ByteImage& picture, const std::string& path, std::string& error) {
    if (picture.empty() || !picture.pixels()) {
        error = "cannot write " + path + ": the picture is empty";
        return false;
    }
    // The format stores at most 65535 pixels a side.
    if (picture.width > 65535 || picture.height > 65535) {
        error = "cannot write " + path + ": JPEG pictures are at most 65535 pixels a side";
        return false;
    }
    return writeFileSafely(
        path,
        [&](std::FILE* out) {
            auto s = std::make_unique<WriteState>();
            // Sized before encode, which fills the row by index: three bytes a pixel.
            s->row.resize(std::size_t(picture.width) * 3);
            s->info.err = jpeg_std_error(&s->error.base);
            s->error.base.error_exit = jpegExit;
            s->error.base.emit_message = jpegQuiet;
            jpeg_create_compress(&s->info);
            const bool ok = encode(*s, out, picture);
            jpeg_destroy_compress(&s->info);
            return ok;
        },
        error);
}
