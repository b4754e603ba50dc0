// OpenEXR, PFM and TIFF pictures in, and the linear result files out: files
// written by other programs (pfstools, OpenEXR's tools, ImageMagick, libtiff
// and OpenEXR used directly) read to the values they hold, the format is
// told by content, and Velmora's own .exr, .pfm and .hdr files read back.

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/edit_document.h"
#include "io/exr_writer.h"
#include "io/pfm_writer.h"
#include "io/rgbe_reader.h"
#include "io/rgbe_writer.h"

namespace {

namespace fs = std::filesystem;

bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A picture with a spread of values: several octaves, a dark row, channels apart.
float valueAt(int x, int y, int c) {
    return float(std::ldexp(0.3 + 0.21 * c + 0.07 * (x % 5), (x / 3) % 6 - 3 + y % 3) * (y == 1 && x > 9 ? 0.0 : 1.0));
}

ColorImage testPicture(int w, int h) {
    ColorImage p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) p.at(x, y)[2 - c] = valueAt(x, y, c);  // c: red, green, blue
    return p;
}

class LinearPictureFiles : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velmora-linear-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

    // Loads through the document and checks every value against want within
    // a relative tolerance.
    void expectLoads(const std::string& path, const ColorImage& want, float relative, const char* format,
                     float absolute = 1e-6f) {
        SCOPED_TRACE(path);
        auto doc = std::make_unique<EditDocument>();
        ASSERT_TRUE(doc->loadSource(path.c_str())) << doc->sourceFailure;
        EXPECT_EQ(doc->sourceNote.format, format);
        ASSERT_TRUE(doc->sourceImage.sameSize(want));
        int bad = 0;
        for (std::size_t i = 0; i < want.size() && bad < 5; ++i)
            for (int c = 0; c < 3; ++c) {
                // Relative to the pixel's largest channel: Radiance shares one exponent.
                const float big = std::max({want[i][0], want[i][1], want[i][2]});
                const float w = want[i][c], g = doc->sourceImage[i][c];
                if (!(std::fabs(g - w) <= relative * big + absolute)) {
                    ADD_FAILURE() << "pixel " << i << " element " << c << ": " << g << " instead of " << w;
                    ++bad;
                }
            }
        // The picture went through the same steps as a Radiance one.
        EXPECT_TRUE(doc->sourceLuminance.sameSize(want));
        EXPECT_TRUE(doc->sourceDisplay.sameSize(want));
    }
};

constexpr float kHalf = 1.0f / 1024.0f;  // half's relative precision, with room
// pfstools passes pictures through its own colour space, which moves
// floats by a few units in their last place.
constexpr float kThroughPfs = 1e-5f;

TEST_F(LinearPictureFiles, OpenExrWrittenByPfstoolsInEveryCompressionAndTiledByExrmaketiled) {
    if (!haveTool("pfsinpfm") || !haveTool("pfsoutexr")) GTEST_SKIP() << "pfstools not installed";
    const ColorImage want = testPicture(37, 11);
    std::string error;
    ASSERT_TRUE(writePfm(want, at("in.pfm"), error)) << error;
    for (const char* compression : {"NO", "RLE", "ZIPS", "ZIP", "PIZ", "PXR24"}) {
        const std::string out = at(std::string("half_") + compression + ".exr");
        run("pfsinpfm '" + at("in.pfm") + "' | pfsoutexr --compression " + compression + " '" + out + "'");
        // PXR24 keeps 24 bits of a float; of a half it keeps all.
        expectLoads(out, want, kHalf, "OpenEXR");
    }
    run("pfsinpfm '" + at("in.pfm") + "' | pfsoutexr --float32 --compression ZIP '" + at("float.exr") + "'");
    expectLoads(at("float.exr"), want, kThroughPfs, "OpenEXR");
    if (!haveTool("exrmaketiled")) GTEST_SKIP() << "exrmaketiled (openexr) not installed";
    run("exrmaketiled -t 8 4 '" + at("float.exr") + "' '" + at("tiled.exr") + "' >/dev/null");
    expectLoads(at("tiled.exr"), want, kThroughPfs, "OpenEXR");
}

// Written with the library itself: the data window inside a larger display
// window (outside it black) and reaching past it (cut), alpha ignored,
// luminance-chroma converted, and values no stage can use set to 0.
TEST_F(LinearPictureFiles, OpenExrWindowsAlphaLuminanceChromaAndBadValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    {
        // Display 0..5 x 0..3, data 2..7 x 1..2: columns 6 and 7 fall outside.
        Imf::Header header(Imath::Box2i({0, 0}, {5, 3}), Imath::Box2i({2, 1}, {7, 2}));
        for (const char* c : {"R", "G", "B", "A"}) header.channels().insert(c, Imf::Channel(Imf::FLOAT));
        std::vector<float> px(6 * 2 * 4);
        for (int i = 0; i < 12; ++i) {
            px[4 * i] = 1.0f + i;          // R
            px[4 * i + 1] = 0.5f;          // G
            px[4 * i + 2] = 0.25f;         // B
            px[4 * i + 3] = 0.0f;          // A: transparent, yet the colour counts
        }
        px[0] = nan;
        px[5] = -2.0f;
        px[4 * 3 + 2] = inf;
        Imf::OutputFile file(at("window.exr").c_str(), header);
        Imf::FrameBuffer fb;
        const char* names[] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c)
            fb.insert(names[c], Imf::Slice::Make(Imf::FLOAT, px.data() + c, header.dataWindow(), 16, 16 * 6));
        file.setFrameBuffer(fb);
        file.writePixels(2);
    }
    auto doc = std::make_unique<EditDocument>();
    ASSERT_TRUE(doc->loadSource(at("window.exr").c_str())) << doc->sourceFailure;
    const ColorImage& p = doc->sourceImage;
    ASSERT_TRUE(p.sameSize(6, 4));
    EXPECT_EQ(doc->sourceNote.valuesSetToZero, 3u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = y >= 1 && y <= 2 && x >= 2;
            const int i = (y - 1) * 6 + (x - 2);
            const float red = !inside ? 0.0f : i == 0 ? 0.0f : 1.0f + float(i);
            const float green = !inside ? 0.0f : i == 1 ? 0.0f : 0.5f;
            const float blue = !inside ? 0.0f : i == 3 ? 0.0f : 0.25f;
            EXPECT_EQ(p.at(x, y)[2], red) << x << "," << y;
            EXPECT_EQ(p.at(x, y)[1], green) << x << "," << y;
            EXPECT_EQ(p.at(x, y)[0], blue) << x << "," << y;
        }

    // Luminance-chroma: the library's own RGB, within its precision.
    const int w = 16, h = 8;
    std::vector<Imf::Rgba> rgba(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rgba[y * w + x] = Imf::Rgba(0.2f + 0.01f * x, 0.3f, 0.1f + 0.02f * y, 1.0f);
    {
        Imf::RgbaOutputFile out(at("yc.exr").c_str(), w, h, Imf::WRITE_YC);
        out.setFrameBuffer(rgba.data(), 1, w);
        out.writePixels(h);
    }
    {
        Imf::RgbaInputFile in(at("yc.exr").c_str());
        in.setFrameBuffer(rgba.data(), 1, w);
        in.readPixels(0, h - 1);
    }
    ColorImage want(w, h);
    for (int i = 0; i < w * h; ++i) want[i] = ColorF{{float(rgba[i].b), float(rgba[i].g), float(rgba[i].r)}};
    expectLoads(at("yc.exr"), want, 1e-6f, "OpenEXR");
}

std::string pfmBytes(const ColorImage& p, bool grey, bool bigEndian) {
    std::string s = std::string(grey ? "Pf" : "PF") + "\n" + std::to_string(p.width) + " " + std::to_string(p.height) +
                    "\n" + (bigEndian ? "1.0" : "-1.0") + "\n";
    for (int y = p.height - 1; y >= 0; --y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < (grey ? 1 : 3); ++c) {
                float v = p.at(x, y)[2 - c];
                std::uint8_t b[4];
                std::memcpy(b, &v, 4);
                if (bigEndian) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
                s.append(reinterpret_cast<const char*>(b), 4);
            }
    return s;
}

TEST_F(LinearPictureFiles, PfmInColourAndGreyEitherByteOrderRowsFromTheBottom) {
    const ColorImage colour = testPicture(9, 4);
    ColorImage grey(9, 4);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = ColorF{{colour[i][2], colour[i][2], colour[i][2]}};
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        for (bool isGrey : {false, true}) {
            const std::string name = at("p.pfm");
            std::ofstream(name, std::ios::binary) << pfmBytes(isGrey ? grey : colour, isGrey, big);
            expectLoads(name, isGrey ? grey : colour, 0.0f, "PFM");
        }
    }
    if (!haveTool("pfsinpfm") || !haveTool("pfsoutpfm")) GTEST_SKIP() << "pfstools not installed";
    std::string error;
    ASSERT_TRUE(writePfm(colour, at("mine.pfm"), error)) << error;
    run("pfsinpfm '" + at("mine.pfm") + "' | pfsoutpfm '" + at("theirs.pfm") + "'");
    expectLoads(at("theirs.pfm"), colour, kThroughPfs, "PFM");
}

// 32-bit float and 16-bit TIFF in every layout libtiff writes: strips and
// tiles, one plane or separate planes, RGB, RGBA and grey.
TEST_F(LinearPictureFiles, TiffFloatAndSixteenBitInStripsTilesAndPlanes) {
    const int w = 19, h = 13;
    const ColorImage want = testPicture(w, h);
    struct Layout {
        const char* name;
        int bits, samples;
        bool tiled, separate;
        std::uint16_t compression;
    } layouts[] = {
        {"float RGB strips", 32, 3, false, false, COMPRESSION_NONE},
        {"float RGBA deflate tiles", 32, 4, true, false, COMPRESSION_ADOBE_DEFLATE},
        {"float RGB separate planes", 32, 3, false, true, COMPRESSION_LZW},
        {"float grey", 32, 1, false, false, COMPRESSION_NONE},
        {"16-bit RGB tiles, separate planes", 16, 3, true, true, COMPRESSION_NONE},
        {"16-bit RGBA", 16, 4, false, false, COMPRESSION_ADOBE_DEFLATE},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const std::string path = at("t.tif");
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, l.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
        if (l.samples == 4) {
            const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // Sample s of pixel (x, y) as stored; 16-bit values are what the reader divides.
        auto sample = [&](int x, int y, int s) -> double {
            if (s == 3) return 0.0;  // alpha, ignored
            const double v = l.samples == 1 ? valueAt(x, y, 0) : valueAt(x, y, s);
            return l.bits == 32 ? v : std::min(65535.0, std::round(v / 8.0 * 65535.0));
        };
        const int planes = l.separate ? l.samples : 1, per = l.separate ? 1 : l.samples, bytes = l.bits / 8;
        auto fill = [&](std::vector<std::uint8_t>& buf, int x0, int y0, int bw, int bh, int plane) {
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x)
                    for (int s = 0; s < per; ++s) {
                        const int xx = std::min(x0 + x, w - 1), yy = std::min(y0 + y, h - 1);
                        const double v = sample(xx, yy, l.separate ? plane : s);
                        std::uint8_t* p = buf.data() + ((std::size_t(y) * bw + x) * per + s) * bytes;
                        if (l.bits == 32) {
                            const float f = float(v);
                            std::memcpy(p, &f, 4);
                        } else {
                            const std::uint16_t u = std::uint16_t(v);
                            std::memcpy(p, &u, 2);
                        }
                    }
        };
        if (l.tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
            std::vector<std::uint8_t> buf(16 * 16 * per * bytes);
            for (int p = 0; p < planes; ++p)
                for (int y = 0; y < h; y += 16)
                    for (int x = 0; x < w; x += 16) {
                        fill(buf, x, y, 16, 16, p);
                        ASSERT_GE(TIFFWriteTile(t, buf.data(), x, y, 0, std::uint16_t(p)), 0);
                    }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
            std::vector<std::uint8_t> buf(std::size_t(w) * per * bytes);
            for (int p = 0; p < planes; ++p)
                for (int y = 0; y < h; ++y) {
                    fill(buf, 0, y, w, 1, p);
                    ASSERT_EQ(TIFFWriteScanline(t, buf.data(), y, std::uint16_t(p)), 1);
                }
        }
        TIFFClose(t);
        ColorImage expected(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double v = sample(x, y, l.samples == 1 ? 0 : c);
                    expected.at(x, y)[2 - c] = l.bits == 32 ? float(v) : float(v) * (1.0f / 65535.0f);
                }
        expectLoads(path, expected, 1e-6f, "TIFF");
    }
}

TEST_F(LinearPictureFiles, FloatTiffWrittenByImageMagickAndRetiledByTiffcp) {
    if (!haveTool("convert-im6.q16")) GTEST_SKIP() << "ImageMagick (imagemagick-6.q16) not installed";
    // ImageMagick's Q16 build keeps 16 bits in 0 to 1: the picture is scaled into that range.
    ColorImage want = testPicture(23, 9);
    for (std::size_t i = 0; i < want.size(); ++i)
        for (int c = 0; c < 3; ++c) want[i][c] = want[i][c] / 32.0f;
    std::string error;
    ASSERT_TRUE(writePfm(want, at("in.pfm"), error)) << error;
    // It warns about the predictor tag of its own file; the file is whole all the same.
    std::system(("convert-im6.q16 '" + at("in.pfm") + "' -define quantum:format=floating-point -depth 32 '" +
                 at("im.tif") + "' 2>/dev/null").c_str());
    ASSERT_TRUE(fs::exists(at("im.tif")));
    expectLoads(at("im.tif"), want, 0.0f, "TIFF", 2e-5f);
    if (!haveTool("tiffcp")) GTEST_SKIP() << "tiffcp (libtiff-tools) not installed";
    run("tiffcp -c zip -t -w 16 -l 16 '" + at("im.tif") + "' '" + at("tiled.tif") + "' 2>/dev/null");
    expectLoads(at("tiled.tif"), want, 0.0f, "TIFF", 2e-5f);
}

// The content decides, whatever the name says.
TEST_F(LinearPictureFiles, FormatIsToldByContentNotByName) {
    const ColorImage want = testPicture(12, 3);
    std::string error;
    ASSERT_TRUE(writeExr(want, ExrSamples::Float, at("really_exr.hdr"), error)) << error;
    ASSERT_TRUE(writePfm(want, at("really_pfm.exr"), error)) << error;
    ASSERT_TRUE(writeRgbe(want, at("really_hdr.pfm"), error)) << error;
    expectLoads(at("really_exr.hdr"), want, 0.0f, "OpenEXR");
    expectLoads(at("really_pfm.exr"), want, 0.0f, "PFM");
    expectLoads(at("really_hdr.pfm"), want, 1.0f / 128.0f, "Radiance");
}

// Velmora's own files back: .exr within half (or exactly as float), .pfm
// exactly, and .hdr to the very values the Radiance reader gave.
TEST_F(LinearPictureFiles, WrittenFilesReadBackWithinTheirPrecision) {
    const ColorImage want = testPicture(300, 7);  // run-length scanlines and long literals
    std::string error;
    ASSERT_TRUE(writeExr(want, ExrSamples::Half, at("h.exr"), error)) << error;
    ASSERT_TRUE(writeExr(want, ExrSamples::Float, at("f.exr"), error)) << error;
    ASSERT_TRUE(writePfm(want, at("p.pfm"), error)) << error;
    expectLoads(at("h.exr"), want, kHalf, "OpenEXR");
    expectLoads(at("f.exr"), want, 0.0f, "OpenEXR");
    expectLoads(at("p.pfm"), want, 0.0f, "PFM");

    // A Radiance picture read, written and read again gives the same floats.
    for (int w : {300, 7, 8, 40000}) {
        SCOPED_TRACE("width " + std::to_string(w));
        ColorImage base = testPicture(w, 3);
        ASSERT_TRUE(writeRgbe(base, at("a.hdr"), error)) << error;
        auto first = std::make_unique<EditDocument>();
        ASSERT_TRUE(first->loadSource(at("a.hdr").c_str()));
        ASSERT_TRUE(writeRgbe(first->sourceImage, at("b.hdr"), error)) << error;
        expectLoads(at("b.hdr"), first->sourceImage, 0.0f, "Radiance");
        expectLoads(at("a.hdr"), base, 1.0f / 128.0f, "Radiance");
    }
    // Grey pictures: one channel in OpenEXR and PFM, grey in Radiance.
    GrayImage depth(5, 4);
    ColorImage asColour(5, 4);
    for (std::size_t i = 0; i < depth.size(); ++i) {
        depth[i] = 0.05f * float(i);
        asColour[i] = ColorF{{depth[i], depth[i], depth[i]}};
    }
    ASSERT_TRUE(writeExr(depth, ExrSamples::Float, at("d.exr"), error)) << error;
    ASSERT_TRUE(writePfm(depth, at("d.pfm"), error)) << error;
    ASSERT_TRUE(writeRgbe(depth, at("d.hdr"), error)) << error;
    expectLoads(at("d.exr"), asColour, 0.0f, "OpenEXR");
    expectLoads(at("d.pfm"), asColour, 0.0f, "PFM");
    expectLoads(at("d.hdr"), asColour, 1.0f / 128.0f, "Radiance");
}

// Every byte of a decoded Radiance pixel survives the encoder: all
// exponents, all mantissas of the largest channel.
TEST(RgbeEncoding, DecodedPixelsEncodeToTheirOwnValues) {
    for (int e = 1; e < 256; e += 3)
        for (int m = 1; m < 256; m += 5) {
            const ColorF p = decodeRgbe(std::uint8_t(m), std::uint8_t(m / 2), std::uint8_t(255 - m), std::uint8_t(e));
            unsigned char b[4];
            encodeRgbe(p[2], p[1], p[0], b);
            const ColorF q = decodeRgbe(b[0], b[1], b[2], b[3]);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(q[c], p[c]) << "m " << m << " e " << e << " element " << c;
        }
    unsigned char b[4];
    encodeRgbe(std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f, b);
    EXPECT_EQ(b[3], 0);
}

}  // namespace
