/*
 * Builds picture files byte by byte, passes them through a temporary stream to the header and
 * pixel readers, and compares the result with exact values. Expected colours are either written
 * out by hand or come from decodeRgbe, which is checked on its own against a table, so the stream
 * tests lean on that table. The header has to be read before the pixels, because it supplies the
 * width and height and leaves the stream at the pixel data. Failure tests look at the return
 * value, the captured standard error text and which pixels still hold their fill value.
 */
#include "io/rgbe_reader.h"
#include "support/kernel_oracles.h"

#include "core/parallel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The empty line at the end closes the header, so the next bytes appended must be a size line.
const char* const kHeader = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";

std::string sizeLine(int w, int h) { return "-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n"; }

// Builds the bytes of a picture file piece by piece.
struct HdrBytes {
    // Only ever appended to, so the order of the chained calls is the order of the bytes in the
    // file.
    Bytes bytes;
    HdrBytes& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    HdrBytes& raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    HdrBytes& pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t e) { return raw({r, g, b, e}); }
    // The width goes in high byte first: 130 gives 2, 2, 0, 130 and 300 gives 2, 2, 1, 44.
    HdrBytes& marker(int w) { return raw({2, 2, std::uint8_t(w >> 8), std::uint8_t(w & 255)}); }
    // A count byte above 128 marks a run, so n must lie in 1 to 127. A run of 127 gives 255, while
    // 128 would wrap to 0.
    HdrBytes& run(int n, std::uint8_t v) { return raw({std::uint8_t(128 + n), v}); }
    // The count byte is the plain number of values, so 1 to 128 fit; with 129 values the byte
    // would read as a run of one.
    HdrBytes& literal(const Bytes& values) {
        bytes.push_back(std::uint8_t(values.size()));
        return raw(values);
    }
};

// A temporary stream holding the given bytes, positioned at the start.
struct Stream {
    std::FILE* f;
    // An empty vector may have a null data pointer, so the write is skipped for it. The rewind is
    // also what C requires between writing and reading on one stream.
    explicit Stream(const Bytes& b) : f(std::tmpfile()) {
        if (f && !b.empty()) std::fwrite(b.data(), 1, b.size(), f);
        if (f) std::rewind(f);
    }
    ~Stream() {
        if (f) std::fclose(f);
    }
};

struct ReadResult {
    bool ok;
    std::string err;
    std::int32_t w, h;
    std::vector<ColorF> pixels;
};

// Header and pixels as the editor reads them; the destination starts out
// filled with -1 so untouched pixels show.
ReadResult readAll(const Bytes& file, std::size_t capacity = 0) {
    Stream s(file);
    // The -7 sizes are values that no picture here has. If the header is refused, pixels stays
    // empty, so callers must not index it then.
    ReadResult r{false, "", -7, -7, {}};
    testing::internal::CaptureStderr();
    // The stream is tested first, so a failed tmpfile ends as ok == false and the reader is not
    // called.
    r.ok = s.f && readRgbeHeader(s.f, r.w, r.h);
    if (r.ok) {
        const std::size_t n = capacity ? capacity : std::size_t(r.w) * std::size_t(r.h);
        r.pixels.assign(n, ColorF{{-1.0f, -1.0f, -1.0f}});
        r.ok = readRgbePixels(s.f, r.pixels.data(), r.w, r.h);
    }
    // Reached on success and failure alike, because googletest allows just one standard error
    // capture at a time and the next test starts its own.
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Arguments follow the storage order of ColorF, blue first and red last, the reverse of
// HdrBytes::pixel. The comparison is exact, with no tolerance.
void expectPixel(const ColorF& p, float b, float g, float r) {
    EXPECT_EQ(p[0], b);
    EXPECT_EQ(p[1], g);
    EXPECT_EQ(p[2], r);
}

bool untouched(const ColorF& p) { return p[0] == -1.0f && p[1] == -1.0f && p[2] == -1.0f; }

TEST(RgbeDecode, SharedExponentWithoutHalfStep) {
    struct Case {
        std::uint8_t r, g, b, e;
        float red, green, blue;
    };
    // The expected factor is 2^(e - 136), or zero when e is 0. For exponent 129 it is 1/128, so
    // 128, 64, 32 become 1, 0.5, 0.25. Adding half a step to the mantissa would turn the third
    // case into 1.5.
    const Case cases[] = {
        {128, 64, 32, 129, 1.0f, 0.5f, 0.25f},
        {255, 255, 255, 0, 0.0f, 0.0f, 0.0f},
        {1, 0, 0, 136, 1.0f, 0.0f, 0.0f},
        {0, 0, 1, 128, 0.0f, 0.0f, 1.0f / 256.0f},
        {255, 3, 0, 255, 255.0f * 0x1p119f, 3.0f * 0x1p119f, 0.0f},
        // Below the normal float range the product is rounded to a subnormal.
        {255, 1, 0, 1, float(255.0 * 0x1p-135), 0x1p-135f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.e));
        expectPixel(decodeRgbe(c.r, c.g, c.b, c.e), c.blue, c.green, c.red);
    }
}

TEST(RgbeHeader, AcceptedAndRefusedHeaders) {
    const std::string fmt = "FORMAT=32-bit_rle_rgbe\n";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        const char* err;  // start of the standard error text
    };
    const Case cases[] = {
        {"extra lines around FORMAT", "#?RADIANCE\nEXPOSURE=2.0\n" + fmt + "GAMMA=2.2\n\n-Y 2 +X 3\n", true, ""},
        // A line longer than 127 bytes arrives in pieces, the last being FORMAT.
        {"long line split", "#?RADIANCE\n" + std::string(127, 'a') + fmt + "\n-Y 2 +X 3\n", true, ""},
        {"bad initial token", "#!RADIANCE\n" + fmt + "\n-Y 2 +X 3\n", false,
         "RGBE bad file format: bad initial token\n"},
        {"empty line before FORMAT", "#?RADIANCE\n\n" + fmt + "\n-Y 2 +X 3\n", false,
         "RGBE bad file format: no FORMAT specifier found\n"},
        {"CRLF FORMAT line", "#?RADIANCE\r\nFORMAT=32-bit_rle_rgbe\r\n\n-Y 2 +X 3\n", false,
         "RGBE bad file format: no FORMAT specifier found\n"},
        {"+Y size line", "#?RADIANCE\n" + fmt + "\n+Y 2 +X 3\n", false,
         "RGBE bad file format: missing image size specifier\n"},
        {"one number", "#?RADIANCE\n" + fmt + "\n-Y 2\n", false,
         "RGBE bad file format: missing image size specifier\n"},
        {"empty file", "", false, "RGBE read error: "},
        {"no end line", "#?RADIANCE\n" + fmt + "-Y 2 +X 3\n", false, "RGBE read error: "},
        // A carriage return line does not end the header.
        {"CR end line", "#?RADIANCE\n" + fmt + "\r\n-Y 2 +X 3\n", false, "RGBE read error: "},
        {"no size line", "#?RADIANCE\n" + fmt + "\n", false, "RGBE read error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s(Bytes(c.text.begin(), c.text.end()));
        std::int32_t w = -7, h = -7;
        testing::internal::CaptureStderr();
        const bool ok = readRgbeHeader(s.f, w, h);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok);
        // Compares just the start, since a read error carries further text after the fixed part.
        // An empty expected text matches anything here, which is why accepted headers are checked
        // again below.
        EXPECT_EQ(err.substr(0, std::strlen(c.err)), c.err);
        if (c.ok) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(w, 3);
            EXPECT_EQ(h, 2);
        } else {
            EXPECT_NE(err.find('\n'), std::string::npos);
        }
    }
}

TEST(RgbeHeader, RecordTakesNameGammaAndExposureButPixelsIgnoreThem) {
    const std::string text = "#?RADIANCE extra\nEXPOSURE=2.0\nGAMMA=2.2\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n";
    HdrBytes file;
    // If exposure or gamma were applied, these pixels would no longer decode to the plain values
    // expected at the end of the test.
    file.text(text).pixel(128, 64, 32, 129).pixel(1, 0, 0, 136);
    {
        Stream s(file.bytes);
        RgbeHeaderRecord rec;
        std::int32_t w = 0, h = 0;
        ASSERT_TRUE(readRgbeHeader(s.f, w, h, &rec));
        EXPECT_EQ(rec.valid, RgbeHeaderRecord::kProgramType | RgbeHeaderRecord::kGamma | RgbeHeaderRecord::kExposure);
        // The name stops at the space, so "extra" is not part of it.
        EXPECT_STREQ(rec.programType, "RADIANCE");
        EXPECT_FLOAT_EQ(rec.gamma, 2.2f);
        EXPECT_FLOAT_EQ(rec.exposure, 2.0f);
    }
    {
        // Without those lines both stay 1; the name is cut to 15 characters.
        const std::string plain = std::string("#?") + std::string(30, 'N') + "\n" + "FORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n";
        Stream p(Bytes(plain.begin(), plain.end()));
        RgbeHeaderRecord rec;
        // Preset to a wrong value, so the 1 expected below shows that the reader resets the field
        // even when the file has no GAMMA line.
        rec.gamma = 5.0f;
        std::int32_t w = 0, h = 0;
        ASSERT_TRUE(readRgbeHeader(p.f, w, h, &rec));
        EXPECT_EQ(rec.valid, RgbeHeaderRecord::kProgramType);
        EXPECT_EQ(std::string(rec.programType), std::string(15, 'N'));
        EXPECT_EQ(rec.gamma, 1.0f);
        EXPECT_EQ(rec.exposure, 1.0f);
    }
    const ReadResult r = readAll(file.bytes);
    ASSERT_TRUE(r.ok) << r.err;
    expectPixel(r.pixels[0], 0.25f, 0.5f, 1.0f);
    expectPixel(r.pixels[1], 0.0f, 0.0f, 1.0f);
}

// Reference values of a 130-wide run-length scanline built from every kind of packet.
struct RleLine {
    Bytes red, green, blue, exp;
    RleLine() {
        for (int i = 0; i < 130; ++i) {
            red.push_back(i < 128 ? std::uint8_t(i * 2) : 7);
            // The last three values wrap to a byte: 200 + 127 = 327 is stored as 71, followed by
            // 72 and 73. They differ, so they suit a literal.
            green.push_back(i < 127 ? 9 : std::uint8_t(200 + i));
            blue.push_back(std::uint8_t(255 - i));
            exp.push_back(i < 3 ? 0 : 130);
        }
    }
    // Channels are stored whole, one after another. The packet lengths must match the values set
    // in the constructor and add up to 130 for each channel: 128 + 2, 127 + 3, 65 + 65 and 3 +
    // 127.
    void encode(HdrBytes& f) const {
        f.marker(130);
        f.literal(Bytes(red.begin(), red.begin() + 128)).run(2, 7);  // the 128 packet is a literal
        f.run(127, 9).literal(Bytes(green.begin() + 127, green.end()));
        for (int i = 0; i < 130; i += 65) f.literal(Bytes(blue.begin() + i, blue.begin() + i + 65));
        f.run(3, 0).run(127, 130);
    }
    void expectRow(const ColorF* row) const {
        for (int i = 0; i < 130; ++i) {
            SCOPED_TRACE(i);
            const ColorF want = decodeRgbe(red[i], green[i], blue[i], exp[i]);
            expectPixel(row[i], want[0], want[1], want[2]);
        }
    }
};

TEST(RgbePixels, RunLengthPacketsAndSwitchToFlat) {
    const RleLine line;
    HdrBytes f;
    f.text(kHeader).text(sizeLine(130, 3));
    line.encode(f);
    // Scanline 1 is flat; so is scanline 2, whose first bytes look like a marker.
    for (int i = 0; i < 130; ++i) f.pixel(std::uint8_t(i), 1, 2, 131);
    f.marker(130);
    // Starts at 1 because the four marker bytes above already serve as pixel 0 of this scanline.
    for (int i = 1; i < 130; ++i) f.pixel(0, 0, std::uint8_t(i), 128);
    const ReadResult r = readAll(f.bytes);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.err, "");
    line.expectRow(&r.pixels[0]);
    EXPECT_EQ(r.pixels[0][2], 0.0f);  // exponent 0 with a non-zero mantissa
    EXPECT_EQ(r.pixels[128][2], 7.0f * 0x1p-6f);
    // Pixel 5 of scanline 1 was written as 5, 1, 2 with exponent 131, and 2^(131 - 136) is 1/32.
    expectPixel(r.pixels[130 + 5], 2.0f / 32, 1.0f / 32, 5.0f / 32);
    const ColorF asPixel = decodeRgbe(2, 2, 0, 130);
    // Index 260 is the first pixel of scanline 2. Had its bytes been taken as a marker, the reader
    // would have looked for packets in flat data.
    expectPixel(r.pixels[260], asPixel[0], asPixel[1], asPixel[2]);
    expectPixel(r.pixels[389], 129.0f / 256, 0.0f, 0.0f);
}

TEST(RgbePixels, NarrowPictureIsReadFlat) {
    {
        const int w = 7;
        HdrBytes f;
        f.text(kHeader).text(sizeLine(w, 2)).marker(w);  // looks like a marker, is a pixel
        // The marker bytes count as pixel 0, so 13 more complete the 14 pixels of the picture.
        // Exponent 136 keeps red equal to i.
        for (int i = 1; i < 2 * w; ++i) f.pixel(std::uint8_t(i), 0, 0, 136);
        const ReadResult r = readAll(f.bytes);
        ASSERT_TRUE(r.ok) << r.err;
        const ColorF first = decodeRgbe(2, 2, std::uint8_t(w >> 8), std::uint8_t(w & 255));
        expectPixel(r.pixels[0], first[0], first[1], first[2]);
        EXPECT_EQ(r.pixels[2 * w - 1][2], float((2 * w - 1) & 255));
    }
}

TEST(RgbePixels, MalformedScanlines) {
    struct Case {
        const char* name;
        std::function<void(HdrBytes&)> body;  // scanline 1 of an 8-wide, 2-high picture
        const char* err;
    };
    // Both overrun cases reach 9 values in a channel of 8: 5 + 4 as runs, 6 + 3 as a literal. In
    // the cut packet, 136 announces a run of 8 whose value byte never comes.
    const Case cases[] = {
        {"marker width 9", [](HdrBytes& f) { f.marker(9); }, "RGBE bad file format: wrong scanline width\n"},
        {"count 0", [](HdrBytes& f) { f.marker(8).run(4, 1).raw({0, 5}); }, "RGBE bad file format: bad scanline data\n"},
        {"run past the channel", [](HdrBytes& f) { f.marker(8).run(5, 1).run(4, 1); },
         "RGBE bad file format: bad scanline data\n"},
        {"literal past the channel", [](HdrBytes& f) { f.marker(8).literal({1, 2, 3, 4, 5, 6}).literal({1, 2, 3}); },
         "RGBE bad file format: bad scanline data\n"},
        {"cut in a literal", [](HdrBytes& f) { f.marker(8).literal({1, 2, 3, 4, 5, 6, 7, 8}).raw({8, 1, 2}); },
         "RGBE read error: "},
        {"cut in a packet", [](HdrBytes& f) { f.marker(8).run(8, 1).raw({136}); }, "RGBE read error: "},
        {"cut in a marker", [](HdrBytes& f) { f.raw({2, 2}); }, "RGBE read error: "},
        {"cut in flat data", [](HdrBytes& f) { f.pixel(1, 1, 1, 128).pixel(1, 1, 1, 128).raw({1, 1}); },
         "RGBE read error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HdrBytes f;
        f.text(kHeader).text(sizeLine(8, 2)).marker(8);
        // Gives a valid scanline 0 with red 1, green 2, blue 3 and exponent 136, so the factor is
        // 1 and the mantissas come out unchanged.
        for (int ch = 0; ch < 4; ++ch) f.run(8, std::uint8_t(ch == 3 ? 136 : ch + 1));
        c.body(f);
        const ReadResult r = readAll(f.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err.substr(0, std::strlen(c.err)), c.err);
        // Scanline 0 was complete and stays decoded.
        for (int i = 0; i < 8; ++i) expectPixel(r.pixels[std::size_t(i)], 3.0f, 2.0f, 1.0f);
        // Flat pixels are stored as they are read, so the two whole ones before the cut are
        // present. A run-length scanline that fails leaves its whole row unwritten, even when some
        // channels were complete.
        const bool flat = std::strcmp(c.name, "cut in flat data") == 0;
        for (int i = 8 + (flat ? 2 : 0); i < 16; ++i) EXPECT_TRUE(untouched(r.pixels[std::size_t(i)])) << i;
    }
}

TEST(RgbePixels, CutFlatPictureKeepsPixelsBeforeTheCut) {
    HdrBytes f;
    f.text(kHeader).text(sizeLine(3, 2));
    for (int i = 0; i < 4; ++i) f.pixel(std::uint8_t(i + 1), 0, 0, 136);
    // Three of the four bytes of pixel 4, so that pixel must not be stored in part.
    f.raw({9, 9, 9});
    const ReadResult r = readAll(f.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err.rfind("RGBE read error: ", 0), 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.pixels[std::size_t(i)][2], float(i + 1));
    EXPECT_TRUE(untouched(r.pixels[4]));
    EXPECT_TRUE(untouched(r.pixels[5]));
}

TEST(RgbePixels, FlatReaderWithNoPixelsReadsNothing) {
    const Bytes b = {1, 2, 3, 4};
    Stream s(b);
    ColorF p{{-1.0f, -1.0f, -1.0f}};
    EXPECT_TRUE(readRgbeFlat(s.f, &p, 0));
    // A negative count behaves like zero: success, with no byte consumed.
    EXPECT_TRUE(readRgbeFlat(s.f, &p, -5));
    EXPECT_TRUE(untouched(p));
    EXPECT_EQ(std::ftell(s.f), 0);
}

TEST(RgbePixels, StreamStandsAfterTheUsedBytes) {
    HdrBytes f;
    f.text(kHeader).text(sizeLine(8, 1)).marker(8);
    for (int ch = 0; ch < 4; ++ch) f.run(8, 130);
    // Taken before the tail is added, so it marks the end of the picture data. A reader that
    // buffers ahead has to put the position back here.
    const long end = long(f.bytes.size());
    f.text("tail");
    Stream s(f.bytes);
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(readRgbeHeader(s.f, w, h));
    std::vector<ColorF> px(8);
    ASSERT_TRUE(readRgbePixels(s.f, px.data(), w, h));
    EXPECT_EQ(std::ftell(s.f), end);
}

TEST(RgbePixels, SameResultOnAnyThreadCount) {
    // Run-length scanlines of runs and literals, then flat data from row 40 on.
    const int w = 300, h = 64;
    std::vector<Bytes> quads;
    std::uint32_t seed = 7;
    HdrBytes f;
    f.text(kHeader).text(sizeLine(w, h));
    for (int y = 0; y < h; ++y) {
        Bytes ch[4];
        for (int x = 0; x < w; ++x) {
            // A fixed seed and wrapping unsigned arithmetic give the same bytes on every run.
            seed = seed * 1664525u + 1013904223u;
            // Blocks of 37 columns alternate between constant and noisy, shifted by one block on
            // each row, so red and green mix long runs with literals.
            const bool noisy = ((x / 37 + y) & 1) != 0;
            const std::uint8_t e = std::uint8_t(120 + (x / 50));
            quads.push_back({std::uint8_t(noisy ? seed >> 24 : 77), std::uint8_t(noisy ? seed >> 16 : 78),
                             std::uint8_t(x), std::uint8_t(y % 9 == 0 ? 0 : e)});
            for (int c = 0; c < 4; ++c) ch[c].push_back(quads.back()[std::size_t(c)]);
        }
        // Row 40 starts with a quiet block, so its first byte is 77 and cannot pass for a marker;
        // that is what switches the reader to flat data.
        if (y >= 40) {
            for (int x = 0; x < w; ++x) f.raw(quads[std::size_t(y * w + x)]);
            continue;
        }
        f.marker(w);
        for (const Bytes& c : ch)
            for (int x = 0; x < w;) {
                // Counts equal bytes from x on, capped at 127, the longest run a count byte can
                // hold. A row of 300 zero exponents becomes runs of 127, 127 and 46.
                int n = 1;
                while (x + n < w && n < 127 && c[std::size_t(x + n)] == c[std::size_t(x)]) ++n;
                if (n >= 2) {
                    f.run(n, c[std::size_t(x)]);
                } else {
                    // Literal lengths vary from 1 to 5 with the column and are cut at the end of
                    // the row, so packets start at irregular offsets.
                    n = std::min({w - x, 128, 1 + (x % 5)});
                    f.literal(Bytes(c.begin() + x, c.begin() + x + n));
                }
                x += n;
            }
    }
    std::vector<std::vector<ColorF>> results;
    for (int threads : {1, 2, 0}) {
        setThreadLimit(threads);
        const ReadResult r = readAll(f.bytes);
        ASSERT_TRUE(r.ok) << r.err;
        results.push_back(r.pixels);
    }
    setThreadLimit(0);
    // The literal byte-by-byte decoder gives the same pixels.
    Stream s(f.bytes);
    std::int32_t lw = 0, lh = 0;
    ASSERT_TRUE(readRgbeHeader(s.f, lw, lh));
    std::vector<ColorF> literal(quads.size());
    ASSERT_TRUE(oracle::readRgbePixels(s.f, literal.data(), lw, lh));
    results.push_back(literal);
    for (std::size_t i = 0; i < quads.size(); ++i) {
        const ColorF want = decodeRgbe(quads[i][0], quads[i][1], quads[i][2], quads[i][3]);
        // Compares bytes instead of values, so even a zero with the wrong sign would count as a
        // difference between thread counts or decoders.
        for (const auto& px : results)
            ASSERT_EQ(std::memcmp(&px[i], &want, sizeof want), 0) << "pixel " << i;
    }
}

}  // namespace
