/*
 * Parses a short text header, checks the promised size against the bytes that remain, then decodes
 * rows of 32-bit floats into a colour picture, turning them upside down on the way. readPfm calls
 * nextToken four times in a fixed order, because each call stops just past one separator and the
 * fourth must stop on the first pixel byte. A stream of known length is decoded through one row
 * buffer; one of unknown length is gathered whole before the picture is allocated.
 */
#include "io/pfm_reader.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "io/float_picture.h"

namespace {

// Next white-space separated token of the header, at most 32 characters.
bool nextToken(std::FILE* f, std::string& token) {
    token.clear();
    int c = std::fgetc(f);
    while (c != EOF && std::isspace(c)) c = std::fgetc(f);
    while (c != EOF && !std::isspace(c)) {
        // A token of 32 characters passes and a 33rd refuses the file, so binary data without
        // white space cannot keep growing the string.
        if (token.size() >= 32) return false;
        token += char(c);
        c = std::fgetc(f);
    }
    // The single white-space character after the scale ends the header, so
    // the one after every token is consumed and never put back.
    return !token.empty() && c != EOF;
}

// The number must fill the whole token: "12x" stops early and is refused, and so is a value too
// large for 64 bits. A minus sign is accepted, so the range is left to the size check in readPfm.
bool parseInt(const std::string& s, std::int64_t& v) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

bool readPfm(std::FILE* f, ColorImage& out, std::string& error) {
    std::string magic, ws, hs, scaleText;
    if (!nextToken(f, magic) || (magic != "PF" && magic != "Pf")) {
        error = "not a PFM file";
        return false;
    }
    std::int64_t width = 0, height = 0;
    if (!nextToken(f, ws) || !nextToken(f, hs) || !parseInt(ws, width) || !parseInt(hs, height)) {
        error = "the PFM size does not read";
        return false;
    }
    if (!nextToken(f, scaleText)) {
        error = "the PFM scale does not read";
        return false;
    }
    char* end = nullptr;
    const double scale = std::strtod(scaleText.c_str(), &end);
    // scale == scale fails for NaN alone. NaN and zero are refused because the sign must choose a
    // byte order.
    if (end != scaleText.c_str() + scaleText.size() || !(scale == scale) || scale == 0.0) {
        error = "the PFM scale does not read";
        return false;
    }
    if (!pictureSizeAllowed(width, height)) {
        error = "the PFM size " + ws + " x " + hs + " is not one this program takes";
        return false;
    }
    const int channels = magic == "PF" ? 3 : 1;
    // Only the sign of the scale is used; its magnitude is not applied to the samples.
    const bool bigEndian = scale > 0;
    const std::size_t rowBytes = std::size_t(width) * std::size_t(channels) * 4;
    // A 640 x 480 colour map has rows of 7680 bytes and needs 3686400 bytes in all.
    const std::uint64_t dataBytes = std::uint64_t(rowBytes) * std::uint64_t(height);
    const std::int64_t left = bytesLeft(f);
    if (left >= 0 && std::uint64_t(left) < dataBytes) {
        error = "the PFM file holds fewer pixels than its size says";
        return false;
    }

    try {
        // A stream of unknown length is first read whole, in pieces, so that
        // memory grows only with the data that really arrive.
        std::vector<std::uint8_t> streamed;
        if (left < 0) {
            constexpr std::size_t kPiece = std::size_t(1) << 20;
            while (streamed.size() < dataBytes) {
                // The last piece is cut to what is still missing: 2500000 bytes arrive as two
                // pieces of 1048576 and one of 402848.
                const std::size_t want = std::size_t(std::min<std::uint64_t>(kPiece, dataBytes - streamed.size()));
                const std::size_t at = streamed.size();
                streamed.resize(at + want);
                if (std::fread(streamed.data() + at, 1, want, f) != want) {
                    error = "the PFM file ends before its last row";
                    return false;
                }
            }
        }
        std::vector<std::uint8_t> row(left < 0 ? 0 : rowBytes);
        out.resize(std::int32_t(width), std::int32_t(height));
        for (std::int64_t r = 0; r < height; ++r) {
            const std::uint8_t* p = row.data();
            if (left < 0) {
                p = streamed.data() + std::size_t(r) * rowBytes;
            } else if (std::fread(row.data(), 1, rowBytes, f) != rowBytes) {
                error = "the PFM file ends before its last row";
                return false;
            }
            // The first row in the file is the bottom one: with a height of 480, r = 0 fills row
            // 479 and r = 479 fills row 0.
            ColorF* dst = out.pixels() + std::size_t(height - 1 - r) * std::size_t(width);
            for (std::int64_t x = 0; x < width; ++x) {
                if (channels == 3) {
                    // The file holds red, green, blue; pixels keep blue first.
                    dst[x][2] = floatFromBytes(p, bigEndian);
                    dst[x][1] = floatFromBytes(p + 4, bigEndian);
                    dst[x][0] = floatFromBytes(p + 8, bigEndian);
                    p += 12;
                } else {
                    const float v = floatFromBytes(p, bigEndian);
                    dst[x][0] = dst[x][1] = dst[x][2] = v;
                    p += 4;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the picture";
        return false;
    }
    return true;
}
