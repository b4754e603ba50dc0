// Mattes and textures from PNG, 32-bit BMP and JPEG files, and display
// pictures out as PNG, JPEG and TIFF. Files come from ImageMagick where it
// is installed and from libpng, libtiff or hand-built bytes otherwise.

#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/edit_document.h"
#include "io/bmp32_reader.h"
#include "io/eight_bit_inputs.h"
#include "io/jpeg_file.h"
#include "io/png_file.h"
#include "io/tiff_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

bool haveImageMagick() { return std::system("command -v convert-im6.q16 >/dev/null 2>&1") == 0; }

// Red, green, blue, alpha of pixel (x, y) of the 5 x 3 test picture.
std::array<std::uint8_t, 4> rgbaAt(int x, int y) {
    return {std::uint8_t(40 * x + 7), std::uint8_t(90 * y), std::uint8_t(x == 2 ? 0 : 200 - 30 * y),
            std::uint8_t(x * 60 + y)};  // alpha 0 ... 242, crossing one half between columns 2 and 3
}
constexpr int kW = 5, kH = 3;

class EightBitFiles : public ::testing::Test {
protected:
    fs::path dir, previous;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velmora-8bit-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        previous = fs::current_path();
        fs::current_path(dir);  // "histogram.txt"
    }
    void TearDown() override {
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    std::string write(const std::string& name, const Bytes& b) {
        std::ofstream(at(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return at(name);
    }
    // The test picture as a PAM file with alpha, which ImageMagick reads.
    std::string pam() {
        std::string s = "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (std::uint8_t v : rgbaAt(x, y)) s += char(v);
        return write("in.pam", Bytes(s.begin(), s.end()));
    }
};

void expectColours(const ByteImage& got, bool grey, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(got.sameSize(kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto p = rgbaAt(x, y);
            for (int c = 0; c < 3; ++c) {
                // ImageMagick's grey is its own luma of the colour; only equal channels are checked then.
                if (grey) {
                    EXPECT_EQ(got.at(x, y)[c], got.at(x, y)[0]);
                } else {
                    EXPECT_EQ(got.at(x, y)[2 - c], p[c]) << x << "," << y << " channel " << c;
                }
            }
        }
}

// The matte of a file with alpha: white where alpha >= 50 %, black elsewhere.
void expectAlphaMatte(const ByteImage& m) {
    ASSERT_TRUE(m.sameSize(kW, kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t v = rgbaAt(x, y)[3] >= 128 ? 255 : 0;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(m.at(x, y)[c], v) << x << "," << y;
        }
}

TEST_F(EightBitFiles, PngOfEveryKindWrittenByImageMagick) {
    if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick (imagemagick-6.q16) not installed";
    const std::string in = pam();
    struct Kind {
        const char* name;
        const char* convert;  // output format and options
        bool alpha, grey;
    } kinds[] = {
        {"RGB 8", "-alpha off PNG24:", false, false},   {"RGBA 8", "PNG32:", true, false},
        {"RGB 16", "-alpha off PNG48:", false, false},  {"RGBA 16", "PNG64:", true, false},
        {"grey 8", "-alpha off -colorspace gray -depth 8 PNG:", false, true},
        {"grey 16 with alpha", "-colorspace gray -depth 16 PNG:", true, true},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string out = at("k.png");
        fs::remove(out);
        const std::string cmd = "convert-im6.q16 '" + in + "' " + k.convert + "'" + out + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        expectColours(readTextureFile(out.c_str()), k.grey, "texture");
        if (k.alpha) expectAlphaMatte(readMatteFile(out.c_str()));
        else expectColours(readMatteFile(out.c_str()), k.grey, "matte");
    }
    // A palette with a transparent entry: alpha all or nothing.
    const std::string out = at("palette.png");
    ASSERT_EQ(std::system(("convert-im6.q16 '" + in + "' -channel A -threshold 50% +channel PNG8:'" + out + "'").c_str()), 0);
    expectAlphaMatte(readMatteFile(out.c_str()));
}

// Sixteen-bit values by libpng: a matte keeps every red that is not 0, a
// texture rounds to the nearest byte; alpha is judged at 16 bits.
TEST_F(EightBitFiles, SixteenBitPngRoundingAndTheHalfAlphaBoundary) {
    const std::string path = at("16.png");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 3, 1, 16, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Red 1, 128, 65535; alpha 32767, 32768, 65535 (big-endian samples).
    const std::uint16_t px[12] = {1, 0, 0, 32767, 128, 0, 0, 32768, 65535, 0, 0, 65535};
    std::uint8_t row[24];
    for (int i = 0; i < 12; ++i) row[2 * i] = std::uint8_t(px[i] >> 8), row[2 * i + 1] = std::uint8_t(px[i]);
    png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);

    const EightBitPicture matte = readPng(path.c_str(), SampleRounding::KeepNonZero);
    const EightBitPicture texture = readPng(path.c_str(), SampleRounding::Nearest);
    EXPECT_EQ(matte.colour[0][2], 1);
    EXPECT_EQ(texture.colour[0][2], 0);
    EXPECT_EQ(texture.colour[1][2], 0);
    EXPECT_EQ(texture.colour[2][2], 255);
    EXPECT_EQ(matte.atLeastHalfOpaque, (std::vector<std::uint8_t>{0, 1, 1}));
}

// A 32-bit BMP by hand: header size, compression, masks and row order vary.
Bytes bmp32(int infoSize, std::uint32_t compression, std::uint32_t alphaMask, bool topDown, bool alphaBytes) {
    const bool masksAfter = compression != 0 && infoSize == 40;
    const std::uint32_t offset = 14 + infoSize + (masksAfter ? (compression == 6 ? 16 : 12) : 0);
    Bytes b(offset, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(10, offset);
    put32(14, std::uint32_t(infoSize));
    put32(18, kW);
    put32(22, std::uint32_t(topDown ? -kH : kH));
    b[26] = 1;
    b[28] = 32;
    put32(30, compression);
    if (compression != 0) {
        // Pixels stored as A, R, G, B bytes under these masks: not the usual order.
        put32(54, 0x0000ff00);  // red
        put32(58, 0x00ff0000);  // green
        put32(62, 0xff000000);  // blue
        if (compression == 6 || infoSize >= 56) put32(66, alphaMask);
    }
    for (int r = 0; r < kH; ++r) {
        const int y = topDown ? r : kH - 1 - r;
        for (int x = 0; x < kW; ++x) {
            const auto p = rgbaAt(x, y);
            const std::uint8_t a = alphaBytes ? p[3] : 0;
            if (compression == 0) {
                for (std::uint8_t v : {p[2], p[1], p[0], a}) b.push_back(v);
            } else {
                for (std::uint8_t v : {a, p[0], p[1], p[2]}) b.push_back(v);
            }
        }
    }
    return b;
}

TEST_F(EightBitFiles, ThirtyTwoBitBmpWithAndWithoutAlpha) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool alpha;
    } cases[] = {
        {"no compression, fourth bytes 0", bmp32(40, 0, 0, false, false), false},
        {"no compression, fourth bytes used", bmp32(40, 0, 0, false, true), true},
        {"bit fields after a 40-byte header, no alpha mask", bmp32(40, 3, 0, false, true), false},
        {"alpha bit fields after a 40-byte header", bmp32(40, 6, 0x000000ff, false, true), true},
        {"version 5 header with an alpha mask, top-down", bmp32(124, 3, 0x000000ff, true, true), true},
        {"version 4 header without an alpha mask", bmp32(108, 3, 0, false, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("c.bmp", c.bytes);
        ASSERT_TRUE(isBmp32(path.c_str()));
        expectColours(readTextureFile(path.c_str()), false, "texture");
        if (c.alpha) expectAlphaMatte(readMatteFile(path.c_str()));
        else expectColours(readMatteFile(path.c_str()), false, "matte");
    }
    // Masks that split bytes are refused with a reason, not misread.
    Bytes odd = bmp32(40, 3, 0, false, false);
    odd[54] = 0xf0;
    EXPECT_THROW(readMatteFile(write("odd.bmp", odd).c_str()), std::runtime_error);
    if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick (imagemagick-6.q16) not installed";
    const std::string out = at("im.bmp");
    ASSERT_EQ(std::system(("convert-im6.q16 '" + pam() + "' '" + out + "'").c_str()), 0);
    expectColours(readTextureFile(out.c_str()), false, "ImageMagick texture");
    expectAlphaMatte(readMatteFile(out.c_str()));
}

TEST_F(EightBitFiles, JpegTexturesAndFilesInNoFormatKeepTheBitmapMessages) {
    ByteImage picture(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) picture.at(x, y) = ColorB{{100, 150, 200}};
    std::string error;
    ASSERT_TRUE(writeJpeg(picture, at("t.jpg"), error)) << error;
    const ByteImage back = readTextureFile(at("t.jpg").c_str());
    ASSERT_TRUE(back.sameSize(picture));
    for (std::size_t i = 0; i < back.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[i][c], picture[i][c], 3);
    // A JPEG is no matte: the bitmap reader's message, as for any other file.
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("<accepted>");
    };
    EXPECT_EQ(message([&] { readMatteFile(at("t.jpg").c_str()); }), "The file is not bitmap file");
    Bytes compressed = bmp32(40, 0, 0, false, false);
    compressed[28] = 8;
    compressed[30] = 1;
    EXPECT_EQ(message([&] { readMatteFile(write("rle.bmp", compressed).c_str()); }), "The file is compressed");
    compressed[30] = 0;
    EXPECT_EQ(message([&] { readTextureFile(write("8.bmp", compressed).c_str()); }), "The bitmap file is not 24bits format");
    EXPECT_EQ(message([&] { readTextureFile(at("missing.png").c_str()); }), "the bitmap file doesn't exist!");
    if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick (imagemagick-6.q16) not installed";
    const std::string grey = at("grey.jpg");
    ASSERT_EQ(std::system(("convert-im6.q16 '" + pam() + "' -alpha off -colorspace gray -quality 98 '" + grey + "'").c_str()), 0);
    const ByteImage g = readTextureFile(grey.c_str());
    ASSERT_TRUE(g.sameSize(kW, kH));
    EXPECT_EQ(g[7][0], g[7][2]);  // grey comes in as three equal channels
}

// The document takes a PNG alpha matte as it takes a BMP one: at the
// picture's size, with the histogram of the object the alpha marks.
TEST_F(EightBitFiles, AlphaMatteInTheDocument) {
    if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick (imagemagick-6.q16) not installed";
    const std::string png = at("m.png");
    ASSERT_EQ(std::system(("convert-im6.q16 '" + pam() + "' PNG32:'" + png + "'").c_str()), 0);
    auto doc = std::make_unique<EditDocument>();
    std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3 +X 5\n";
    for (int i = 0; i < kW * kH; ++i) hdr += std::string{char(60 + 10 * i), char(80), char(60), char(129)};
    ASSERT_TRUE(doc->loadSource(write("p.hdr", Bytes(hdr.begin(), hdr.end())).c_str()));
    ASSERT_TRUE(doc->loadMatte(png.c_str()));
    expectAlphaMatte(doc->matte);
    EXPECT_TRUE(doc->histogramReady);
    int inside = 0;
    for (int k = 0; k < kHistogramBins; ++k) inside += doc->histogramCounts[k];
    EXPECT_EQ(inside, 6);  // columns 3 and 4 of three rows
}

// Display pictures out: the PNG carries sRGB and gAMA and the bytes; the
// TIFF the bytes; both read back by their libraries.
TEST_F(EightBitFiles, PngAndTiffResultsHoldTheDisplayBytes) {
    ByteImage picture(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto p = rgbaAt(x, y);
            picture.at(x, y) = ColorB{{p[2], p[1], p[0]}};
        }
    std::string error;
    ASSERT_TRUE(writePng(picture, at("r.png"), error)) << error;
    ASSERT_TRUE(writeTiff(picture, at("r.tif"), error)) << error;
    expectColours(readPng(at("r.png").c_str(), SampleRounding::Nearest).colour, false, "PNG");
    std::ifstream in(at("r.png"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(bytes.find("sRGB"), std::string::npos);
    EXPECT_NE(bytes.find("gAMA"), std::string::npos);

    TIFF* t = TIFFOpen(at("r.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::uint16_t bits = 0, samples = 0;
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(samples, 3);
    std::vector<std::uint8_t> row(std::size_t(TIFFScanlineSize(t)));
    for (int y = 0; y < kH; ++y) {
        ASSERT_EQ(TIFFReadScanline(t, row.data(), std::uint32_t(y), 0), 1);
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(row[3 * x + c], rgbaAt(x, y)[c]);
    }
    TIFFClose(t);
    EXPECT_FALSE(writePng(ByteImage(), at("empty.png"), error));
    EXPECT_FALSE(fs::exists(at("empty.png")));
}

}  // namespace
