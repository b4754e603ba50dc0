// Hostile pictures and mattes: every file here is broken in one way, and
// each must give a clear failure, leave what the document keeps intact, make
// no large allocation and write no file.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <tiffio.h>
#include <zlib.h>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "io/eight_bit_inputs.h"
#include "io/exr_writer.h"
#include "io/jpeg_file.h"
#include "io/pfm_writer.h"
#include "io/png_file.h"
#include "io/project_file.h"
#include "io/project_stages.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Breaks small valid pictures, mattes and projects in memory, writes them to a scratch folder and
// feeds them to the loaders. The byte helpers build a good file first and then change one thing,
// so a refusal can be traced to that change. The fixture moves the process into a temporary folder
// and owns a fresh document per test. Most document tests load a good picture, record the pixels,
// output names and peak memory, run the broken files, and compare afterwards. Project tests
// compare the parameters as text through the project writer instead.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The count is clamped to the size, so asking for more bytes than there are returns the whole
// vector instead of reading past its end. The cut tests rely on this being an exact copy of the
// first n bytes.
Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(std::min(n, b.size()))); }
// Clamped like prefix: a start beyond the end gives an empty vector. Together they replace a
// leading part, as in text("MB") + suffix(header, 2), which swaps the two signature bytes and
// keeps the rest in place.
Bytes suffix(const Bytes& b, std::size_t from) { return Bytes(b.begin() + std::ptrdiff_t(std::min(from, b.size())), b.end()); }

// Byte by byte: GCC 12 warns falsely about vector::insert into small vectors.
Bytes operator+(Bytes a, const Bytes& b) {
    // The left side was taken by value, so it can grow here without touching the caller's bytes,
    // and the good files can be reused for many cases.
    a.reserve(a.size() + b.size());
    for (std::uint8_t v : b) a.push_back(v);
    return a;
}

// The empty line ends the header, and the size line follows it. That line is passed in as raw text
// with its own newline, so a case can give a malformed one.
Bytes hdrHeader(const std::string& sizeLine) {
    return text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + sizeLine);
}

// Height is written first: hdrHeader(8, 2) gives "-Y 2 +X 8". The 64-bit arguments let negative
// and oversized numbers be printed as they are, without wrapping before they reach the file.
Bytes hdrHeader(std::int64_t w, std::int64_t h) {
    return hdrHeader("-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n");
}

// Uncompressed pixels of four bytes. The first byte starts at 90 and so cannot be mistaken for the
// 2, 2 that opens a run-length scanline; it grows by one per pixel so that neighbours differ.
Bytes flatPixels(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b = b + Bytes{std::uint8_t(90 + i), 70, 50, 128};
    return b;
}

// One run-length scanline of width w: every channel a single run when w <= 127.
Bytes runScanline(int w, std::uint8_t value) {
    // The marker 2, 2 is followed by the width, high byte first. For w = 8 the line is 2 2 0 8 and
    // then four pairs starting with 136, since a count byte above 128 means a run of count - 128.
    // Above 127 the count would no longer fit in its byte. The fourth channel is the exponent and
    // gets 129.
    Bytes b{2, 2, std::uint8_t(w >> 8), std::uint8_t(w & 255)};
    for (int c = 0; c < 4; ++c) b = b + Bytes{std::uint8_t(128 + w), std::uint8_t(c == 3 ? 129 : value)};
    return b;
}

// Valid pictures the corruptions start from.
Bytes goodRunLength() { return hdrHeader(8, 2) + runScanline(8, 100) + runScanline(8, 120); }
// Three pixels across is below the eight that the format needs for run-length lines, so this
// covers the flat path while goodRunLength covers the packed one.
Bytes goodFlat() { return hdrHeader(3, 2) + flatPixels(6); }
// Header lines longer than the line buffer arrive in pieces and are skipped.
Bytes goodLongLines() {
    // One long line is the opening token and the other stands before the format line, so a reader
    // must still find FORMAT and the size line after pieces of both.
    return text("#?" + std::string(700, 'A') + "\nCOMMENT=" + std::string(300, 'b') +
                "\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n") +
           flatPixels(2);
}

// A scanline whose red channel is the given packet bytes; the rest is valid.
Bytes scanlineWithRed(int w, const Bytes& red) {
    // The marker carries the w given here, not the width in the file header. The two cases with w
    // = 9 and w = 7 are consistent in themselves and disagree only with the header's 8.
    Bytes b{2, 2, std::uint8_t(w >> 8), std::uint8_t(w & 255)};
    b = b + red;
    // Green, blue and exponent are each one run of w, so whatever is wrong in the line comes from
    // the red packets or from w.
    for (int c = 1; c < 4; ++c) b = b + Bytes{std::uint8_t(128 + w), 130};
    return b;
}

// Conversion to unsigned wraps modulo 2^32, so a height of -3 becomes 0xFFFFFFFD, the same four
// bytes a signed 32-bit field would hold.
std::uint32_t u32(std::int64_t v) { return std::uint32_t(v); }

// The defaults describe an acceptable 4 x 3 picture of 24 bits, so a case sets just the fields it
// wants wrong. Sizes are 64-bit here and are cut to 32 bits when the header is built.
struct BmpFields {
    std::int64_t width = 4, height = 3;
    int bpp = 24;
    std::uint32_t compression = 0;
};

Bytes bmpHeader(const BmpFields& f) {
    // 14 bytes of file header and 40 of info header. Fields not set below stay 0, among them both
    // size fields; a 4 x 3 picture with this header still loads, as BmpCutAtAnyByte shows.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        // Writes the low byte first by shifting, so the file is little-endian whatever the byte
        // order of the machine.
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    // Offset 10 says where the pixels start, directly after the 54 header bytes, and offset 14
    // gives the length of the info header. Width and height follow at 18 and 22.
    put32(10, 54);
    put32(14, 40);
    put32(18, u32(f.width));
    put32(22, u32(f.height));
    // One colour plane, as the format demands. The bit depth next to it takes two bytes, low byte
    // first.
    b[26] = 1;
    b[28] = std::uint8_t(f.bpp);
    b[29] = std::uint8_t(f.bpp >> 8);
    put32(30, f.compression);
    return b;
}

// Rows of a 4 x 3 picture: 12 bytes each, no padding.
Bytes bmpRows(int rows) { return Bytes(std::size_t(12 * rows), 0x40); }

// Gives each test a scratch folder as working folder and a new document. Inputs go into the
// subfolder "in"; whatever else appears in the folder counts as output of the code under test.
class BadFiles : public ::testing::Test {
protected:
    // The scratch folder, and the working folder to return to. The working folder belongs to the
    // whole process, so it has to be put back before the next test.
    fs::path dir, previous;
    std::unique_ptr<EditDocument> doc;

    // Each test works in a folder of its own so that it sees every file a
    // load writes ("histogram.txt" among them).
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, which is why the template is a string
        // that can be written to. The name is therefore final only after the call.
        std::string tmpl = (fs::temp_directory_path() / "velmora-bad-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        previous = fs::current_path();
        fs::current_path(dir);
        doc = std::make_unique<EditDocument>();
    }
    void TearDown() override {
        // Leaving the folder comes before deleting it; otherwise the process would stand in a
        // folder that no longer exists. The error code overload keeps a failed clean-up from
        // throwing out of the test.
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Puts an input file under "in" and returns its full path. An existing file of that name is
    // truncated, so loops can reuse one name without old bytes showing through. The stream closes
    // on return, so the bytes have been handed over before the caller opens the path.
    std::string write(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir / "in" / name;
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }

    // Names in the working folder other than the inputs.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != "in") names.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted to make two listings comparable
        // with ==.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A loaded picture with a matte and a result, all of which a refused
    // picture must leave as they are.
    void loadGoodPicture() {
        // The matte and result set below are 8 x 2 to match this picture. Each gets a single odd
        // value, so that a replaced or cleared image would differ from the recorded one even at
        // equal size.
        ASSERT_TRUE(doc->loadSource(write("good.hdr", goodRunLength()).c_str()));
        doc->matte = ByteImage(8, 2);
        doc->matte[3][2] = 255;
        doc->glossDisplay = ByteImage(8, 2);
        doc->glossDisplay[5][1] = 17;
        doc->DO_GROSS = true;
    }
};

// Sizes are compared first, so both buffers have the same length when memcmp runs, and two empty
// images are equal without their pointers being used. The comparison is by bits: a NaN equals the
// same NaN, while 0 and -0 differ.
template <typename T>
bool samePixels(const Image<T>& a, const Image<T>& b) {
    return a.width == b.width && a.height == b.height &&
           (a.size() == 0 || std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(T)) == 0);
}

// The part of a document that a refused picture must not touch: picture, luminance, display,
// matte, result and the flag for the result. Take it after loadGoodPicture and before the first
// bad file, then call same after each load.
struct DocumentCopy {
    ColorImage source;
    GrayImage luminance;
    ByteImage display, matte, gloss;
    bool glossDone;
    explicit DocumentCopy(const EditDocument& d)
        : source(d.sourceImage), luminance(d.sourceLuminance), display(d.sourceDisplay), matte(d.matte),
          gloss(d.glossDisplay), glossDone(d.DO_GROSS) {}
    bool same(const EditDocument& d) const {
        return samePixels(source, d.sourceImage) && samePixels(luminance, d.sourceLuminance) &&
               samePixels(display, d.sourceDisplay) && samePixels(matte, d.matte) &&
               samePixels(gloss, d.glossDisplay) && glossDone == d.DO_GROSS;
    }
};

// On Linux the figure is in kilobytes and is the highest resident size the process has reached. It
// does not fall when memory is freed, so a large allocation that was used and released between two
// readings still shows in their difference.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One broken file: the name goes into the failure trace, the bytes are the complete content.
struct Case {
    const char* name;
    Bytes bytes;
};

// Counts in the packet cases are chosen against a channel of 8. {134, 1, 3, 1, 2, 3} is a run of 6
// and then a literal of 3, which would reach 9. 128 is still a literal, of 128 bytes, while 255 is
// a run of 127. Among the sizes, 65536 x 65536 is 2^32 pixels, which wraps to 0 in 32 bits, so the
// product has to be judged in a wider type.
std::vector<Case> badRadianceFiles() {
    const Bytes eightWide = hdrHeader(8, 1);
    return {
        {"empty file", {}},
        {"binary garbage", Bytes{0x00, 0xff, 0x13, 0x37, 0x80, 0x02, 0x02, 0x00}},
        {"no initial token", text("RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n") + flatPixels(1)},
        {"no format line", text("#?RADIANCE\n\n-Y 1 +X 1\n") + flatPixels(1)},
        {"format line with carriage return", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\r\n\n-Y 1 +X 1\n") + flatPixels(1)},
        {"no end of header", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1\n")},
        {"no size line", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n")},
        {"size line upside down", hdrHeader("+Y 1 +X 1\n") + flatPixels(1)},
        {"size line with height only", hdrHeader("-Y 4\n") + flatPixels(4)},
        {"size line of letters", hdrHeader("-Y a +X b\n") + flatPixels(1)},
        {"zero height", hdrHeader(5, 0) + flatPixels(5)},
        {"zero width", hdrHeader(0, 5) + flatPixels(5)},
        {"negative height", hdrHeader(4, -3) + flatPixels(12)},
        {"negative width", hdrHeader(-4, 3) + flatPixels(12)},
        {"both negative", hdrHeader(-4, -3) + flatPixels(12)},
        {"numbers beyond 32 bits", hdrHeader("-Y 99999999999 +X 99999999999\n") + flatPixels(4)},
        {"pixel count over 32 bits", hdrHeader(65536, 65536) + flatPixels(16)},
        {"byte count over 64 bits", hdrHeader(2147483647, 2147483647) + flatPixels(16)},
        {"huge run-length picture in a tiny file", hdrHeader(30000, 30000) + runScanline(8, 1)},
        {"huge flat picture in a tiny file", hdrHeader(5, 100000000) + flatPixels(3)},
        {"scanline wider than the picture", eightWide + scanlineWithRed(9, {137, 1})},
        {"scanline narrower than the picture", eightWide + scanlineWithRed(7, {135, 1})},
        {"zero packet count", eightWide + scanlineWithRed(8, {0, 1, 136, 1})},
        {"run past the channel", eightWide + scanlineWithRed(8, {137, 1})},
        {"literal past the channel", eightWide + scanlineWithRed(8, Bytes{9} + Bytes(9, 5))},
        {"run of 127 in an 8-wide channel", eightWide + scanlineWithRed(8, {255, 1})},
        {"literal of 128 in an 8-wide channel", eightWide + scanlineWithRed(8, Bytes{128} + Bytes(128, 5))},
        {"second packet overflows", eightWide + scanlineWithRed(8, {134, 1, 3, 1, 2, 3})},
        {"run-length stops mid-picture", hdrHeader(8, 3) + runScanline(8, 1) + runScanline(8, 2)},
        {"flat data one byte short", hdrHeader(3, 2) + prefix(flatPixels(6), 23)},
        {"lines of thousands of bytes", text("#?" + std::string(5000, 'A') + "\n" + std::string(3000, '=') +
                                             "\n-Y 1 +X 1\n") + flatPixels(1)},
    };
}

// All cases run against one document, so damage done by one refused file would also show up in the
// cases after it.
TEST_F(BadFiles, RadianceFilesAreRefusedLeavingTheDocumentAsItWas) {
    loadGoodPicture();
    const DocumentCopy before(*doc);
    // Listed after the good load, so that files which that load may write are part of the baseline
    // and not blamed on the bad ones.
    const std::vector<std::string> outputsBefore = outputs();
    // Read after the good load as well, which keeps the memory for the fixture out of the
    // difference.
    const long peakBefore = peakKilobytes();
    for (const Case& c : badRadianceFiles()) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(doc->loadSource(write("bad.hdr", c.bytes).c_str()));
        EXPECT_TRUE(before.same(*doc));
    }
    // Equal lists mean that no file was added and none was removed by the whole series.
    EXPECT_EQ(outputs(), outputsBefore);
    // Sizes promised by a header never turn into memory: 256 MiB of slack is
    // far below what any of the huge headers would take.
    EXPECT_LT(peakKilobytes() - peakBefore, 256L * 1024);
}

TEST_F(BadFiles, RadianceFileCutAtAnyByteIsRefused) {
    loadGoodPicture();
    const DocumentCopy before(*doc);
    for (const Bytes& good : {goodRunLength(), goodFlat(), goodLongLines()}) {
        // The uncut file must load first, in a document of its own. This shows that the refusals
        // below come from the cut, and it leaves the reference document alone.
        ASSERT_TRUE(std::make_unique<EditDocument>()->loadSource(write("whole.hdr", good).c_str()));
        // Runs from an empty file to one that lacks just its last byte. goodFlat, for example, has
        // 45 header bytes and 24 pixel bytes, which makes 69 cuts.
        for (std::size_t cut = 0; cut < good.size(); ++cut) {
            SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(good.size()));
            // Asserts rather than expects, so the first wrong cut ends the test instead of
            // repeating the same failure for each later byte.
            ASSERT_FALSE(doc->loadSource(write("cut.hdr", prefix(good, cut)).c_str()));
            ASSERT_TRUE(before.same(*doc));
        }
    }
}

TEST_F(BadFiles, RadianceFileWithoutReadPermissionOrAFolderIsRefused) {
    loadGoodPicture();
    const DocumentCopy before(*doc);
    // On Linux a folder can often be opened for reading like a file and fails only when it is
    // read, so success in opening is not enough for the loader.
    EXPECT_FALSE(doc->loadSource(dir.c_str()));
    EXPECT_FALSE(doc->loadSource((dir / "missing.hdr").c_str()));
    EXPECT_FALSE(doc->loadSource(""));
    EXPECT_TRUE(before.same(*doc));
}

struct BmpCase {
    const char* name;
    Bytes bytes;
    const char* message;  // nullptr: any of the reader's messages
};

// Builds the broken bitmaps together with the text each must raise. Also used by the matte test,
// which adds one case and ignores the messages.
std::vector<BmpCase> badBmpFiles() {
    // These must match the reader's texts letter for letter, since they are compared as whole
    // strings.
    const char* notBitmap = "The file is not bitmap file";
    const char* compressed = "The file is compressed";
    const char* not24 = "The bitmap file is not 24bits format";
    // Applies one change to the default fields and appends the 36 bytes of a 4 x 3 picture,
    // whatever size the header now claims. The oversized cases therefore have far too little data
    // behind them.
    auto fields = [](auto change) {
        BmpFields f;
        change(f);
        return bmpHeader(f) + bmpRows(3);
    };
    // Both run-length cases also have a bit depth other than 24 and yet expect the compression
    // message, so compression has to be checked before depth. A width of 0x60000000 needs
    // 0x120000000 bytes per row, which would be cut to 0x20000000 in 32 bits. The most negative
    // height has no positive counterpart in 32 bits, so it cannot simply be negated.
    std::vector<BmpCase> cases = {
        {"empty file", {}, nullptr},
        {"two bytes", text("BM"), nullptr},
        {"file header only", prefix(bmpHeader({}), 14), nullptr},
        {"one byte short of the header", prefix(bmpHeader({}), 53), nullptr},
        {"wrong signature", text("MB") + suffix(bmpHeader({}), 2) + bmpRows(3), notBitmap},
        {"binary garbage", Bytes(200, 0xa5), notBitmap},
        {"project text", text("KOV PROJ\r\nSRCIMG a.hdr\r\n" + std::string(60, 'x')), notBitmap},
        {"32 bits", fields([](BmpFields& f) { f.bpp = 32; }), not24},
        {"16 bits", fields([](BmpFields& f) { f.bpp = 16; }), not24},
        {"8 bits", fields([](BmpFields& f) { f.bpp = 8; }), not24},
        {"1 bit", fields([](BmpFields& f) { f.bpp = 1; }), not24},
        {"0 bits", fields([](BmpFields& f) { f.bpp = 0; }), not24},
        {"8-bit run-length", fields([](BmpFields& f) { f.bpp = 8; f.compression = 1; }), compressed},
        {"4-bit run-length", fields([](BmpFields& f) { f.bpp = 4; f.compression = 2; }), compressed},
        {"bit fields", fields([](BmpFields& f) { f.compression = 3; }), compressed},
        {"JPEG inside", fields([](BmpFields& f) { f.compression = 4; }), compressed},
        {"top-down rows", fields([](BmpFields& f) { f.height = -3; }), notBitmap},
        {"negative width", fields([](BmpFields& f) { f.width = -4; }), notBitmap},
        {"zero width", fields([](BmpFields& f) { f.width = 0; }), notBitmap},
        {"zero height", fields([](BmpFields& f) { f.height = 0; }), notBitmap},
        {"most negative height", fields([](BmpFields& f) { f.height = INT32_MIN; }), notBitmap},
        {"row bytes over 32 bits", fields([](BmpFields& f) { f.width = 0x60000000; f.height = 1; }), notBitmap},
        {"pixel count over 32 bits", fields([](BmpFields& f) { f.width = 65536; f.height = 65536; }), notBitmap},
        {"largest sizes", fields([](BmpFields& f) { f.width = INT32_MAX; f.height = INT32_MAX; }), notBitmap},
        {"huge picture in a tiny file", fields([](BmpFields& f) { f.width = 20000; f.height = 20000; }), notBitmap},
        {"tall picture in a tiny file", fields([](BmpFields& f) { f.width = 1; f.height = 100000000; }), notBitmap},
    };
    return cases;
}

TEST_F(BadFiles, BmpFilesAreRefusedWithTheirMessage) {
    const long peakBefore = peakKilobytes();
    for (const BmpCase& c : badBmpFiles()) {
        SCOPED_TRACE(c.name);
        const std::string path = write("bad.bmp", c.bytes);
        // Stays in place if the reader does not throw, so an accepted file fails the comparison
        // below with a readable text. Other exceptions, std::bad_alloc among them, are not caught
        // and fail the test by themselves.
        std::string message = "<accepted>";
        try {
            readBmp(path.c_str());
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        if (c.message) {
            EXPECT_EQ(message, c.message);
        } else {
            // Without a fixed expectation the text still has to be one of the reader's three, so
            // some other runtime error does not pass.
            EXPECT_TRUE(message == "The file is not bitmap file" || message == "The file is compressed" ||
                        message == "The bitmap file is not 24bits format")
                << message;
        }
    }
    EXPECT_LT(peakKilobytes() - peakBefore, 256L * 1024);
}

// A refused matte leaves the previous matte and the histogram as they were;
// the picture stays, and no "histogram.txt" is written.
TEST_F(BadFiles, RefusedMatteKeepsThePictureAndWritesNothing) {
    loadGoodPicture();
    const ColorImage picture(doc->sourceImage);
    const std::vector<std::string> outputsBefore = outputs();
    std::vector<BmpCase> cases = badBmpFiles();
    // A sound bitmap whose 4 x 3 pixels do not fit the 8 x 2 picture. It is refused for its size,
    // not for its content.
    BmpFields wrongSize;
    wrongSize.width = 4;
    wrongSize.height = 3;
    cases.push_back({"matte of another size", bmpHeader(wrongSize) + bmpRows(3), nullptr});
    for (const BmpCase& c : cases) {
        SCOPED_TRACE(c.name);
        doc->matte = ByteImage(8, 2);
        // The address is kept instead of a copy: a refused load must not even exchange the buffer
        // for another with equal content.
        const ColorB* before = doc->matte.pixels();
        EXPECT_FALSE(doc->loadMatte(write("bad.bmp", c.bytes).c_str()));
        EXPECT_EQ(doc->matte.pixels(), before);
        EXPECT_FALSE(doc->histogramReady);
        EXPECT_TRUE(samePixels(picture, doc->sourceImage));
    }
    EXPECT_EQ(outputs(), outputsBefore);
}

// The header cut anywhere is refused; pixel rows cut anywhere still load,
// the missing rows black.
TEST_F(BadFiles, BmpCutAtAnyByte) {
    // 54 header bytes and three rows of 12 make 90. The loop includes 90 itself, so the uncut file
    // is checked too.
    const Bytes whole = bmpHeader({}) + bmpRows(3);
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        const std::string path = write("cut.bmp", prefix(whole, cut));
        // Below 54 the header is incomplete. The early continue also keeps cut - 54 further down
        // from wrapping, as both are unsigned.
        if (cut < 54) {
            EXPECT_THROW(readBmp(path.c_str()), std::runtime_error);
            continue;
        }
        const ByteImage picture = readBmp(path.c_str());
        ASSERT_TRUE(picture.sameSize(4, 3));
        // Rows come bottom row first; a row cut inside keeps the bytes read.
        for (int y = 0; y < 3; ++y) {
            // Row y starts 12 * (2 - y) bytes into the pixel data. With cut = 67 there are 13
            // bytes: row 2 (13 > 0) and row 1 (13 > 12) have begun, row 0 (13 > 24) has not. One
            // byte is enough, because channel 0 of the leftmost pixel is the first byte of its
            // row.
            const bool read = cut - 54 > std::size_t(2 - y) * 12;
            EXPECT_EQ(picture.at(0, y)[0], read ? 0x40 : 0) << "row " << y;
        }
    }
}

// Every parameter and flag a project stores, as the project writer puts them.
std::string projectState(const EditDocument& d) {
    // An empty record is passed so that the paths of the project under test stay out of the text.
    // Two documents compare equal here when the parameters and flags written for them agree.
    ProjectRecord none;
    std::ostringstream out;
    writeProjectKeys(out, d, none);
    return out.str();
}

// Moves several settings away from where they start, GROSS_BETA for one from 0.05, so that a
// refused project that reset them would be noticed. The fractions are exact in binary and print
// without rounding doubts.
void setUnusualParameters(EditDocument& d) {
    d.glossParameters.GROSS_ALPHA = 0.375f;
    d.glossParameters.GROSS_BETA = 0.125f;
    d.DO_HL = true;
    d.G_VALUE = 4.5f;
    d.TX_MODE = 0;
    d.depthEstimator.reshapeIterations = 2;
    d.brdfModel.BRDF_RMS = 0.25f;
}

// The seed is fixed and the generator's sequence is set by the C++ standard, so the garbage is the
// same in each run and a failure can be repeated.
Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = std::uint8_t(rng());
    return b;
}

// Files whose first line is not "KOV PROJ": refused, the project still
// becomes the current one, and no parameter changes.
TEST_F(BadFiles, ProjectsWithoutTheirFirstLineChangeNoParameter) {
    // Several bodies carry a well-formed GROSS_ALPHA 0.5 after the bad first line. The document
    // holds 0.375, so a reader that went on regardless would change the state text. The name with
    // a zero byte is built from single characters, because a string made from a literal would end
    // at the zero.
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"binary garbage", randomBytes(4000, 1)},
        {"binary garbage after the name", text("KOV PROJ") + randomBytes(300, 2)},
        {"first line with a trailing space", text("KOV PROJ \r\nGROSS_ALPHA 0.5\r\n")},
        {"first line in lower case", text("kov proj\r\nGROSS_ALPHA 0.5\r\n")},
        {"byte-order mark before the name", text("\xEF\xBB\xBFKOV PROJ\r\nGROSS_ALPHA 0.5\r\n")},
        {"zero byte inside the name", Bytes{'K', 'O', 'V', 0, 'P', 'R', 'O', 'J', '\n'} + text("GROSS_ALPHA 0.5\n")},
        {"first line of thousands of characters", text("KOV PROJ" + std::string(100000, ' ') + "\nGROSS_ALPHA 0.5\n")},
        {"a picture instead", hdrHeader(3, 2) + flatPixels(6)},
        {"a bitmap instead", bmpHeader({}) + bmpRows(3)},
    };
    setUnusualParameters(*doc);
    const std::string before = projectState(*doc);
    const std::vector<std::string> outputsBefore = outputs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectRecord record;
        // Stands for the picture of the project open before. A refused file replaces the record's
        // project path but must leave this one.
        record.sourcePath = "/somewhere/scene.hdr";
        const std::string path = write("bad.prj", c.bytes);
        EXPECT_FALSE(openProject(*doc, record, path));
        EXPECT_EQ(projectState(*doc), before);
        EXPECT_EQ(record.projectFile, path);
        EXPECT_EQ(record.sourcePath, "/somewhere/scene.hdr");
    }
    EXPECT_EQ(outputs(), outputsBefore);
}

// A value that does not read ends the reading: the keys before it hold,
// the ones after it are not read. Checked for every key with a value to read.
TEST_F(BadFiles, UnreadableValueOfEveryKeyStopsTheReading) {
    // Walks the key table that the project code itself uses, so a key added there is tested here
    // without further work.
    for (const char* key : kProjectKeys) {
        const std::string k = key;
        if (k == "SRCIMG" || k == "ALPHAIMG" || k == "TEXIMG") continue;  // the rest of the line is the path
        for (const char* value : {"zz", "", "-", ".e"}) {
            SCOPED_TRACE(k + " with value '" + value + "'");
            auto d = std::make_unique<EditDocument>();
            ProjectRecord record;
            const std::string before = projectState(*d);
            // The key under test stands between two markers: USE_GROSS must be taken and
            // GROSS_BETA must not. This also holds when the key is one of the markers, since a
            // repeated USE_GROSS keeps its 1 and an unreadable GROSS_BETA keeps its 0.05.
            const std::string body = "KOV PROJ\r\nUSE_GROSS 1\r\n" + k + " " + value + "\r\nGROSS_BETA 0.5\r\n";
            // An unreadable value is not a failed open: the first line was right, so the call
            // returns true with what was read up to that point.
            ASSERT_TRUE(openProject(*d, record, write("stops.prj", text(body))));
            EXPECT_TRUE(d->USE_GROSS);
            EXPECT_EQ(d->glossParameters.GROSS_BETA, 0.05f);
            // Nothing else changed: the key with the bad value kept its old value.
            d->USE_GROSS = false;
            // The first marker has just been set back to its starting value, so the whole text
            // must match that of the untouched document.
            EXPECT_EQ(projectState(*d), before);
        }
    }
}

TEST_F(BadFiles, HostileProjectBodiesAreReadAsFarAsTheyGo) {
    struct ProjectCase {
        const char* name;
        std::string body;
        // Tells how far the reading went: 0.25 where the key after the odd part was reached, or
        // where a later one must not be.
        float alpha;  // GROSS_ALPHA afterwards
    };
    const std::string head = "KOV PROJ\r\n";
    // As long as a path value may be (longer ones are refused whole).
    const std::string longPath(1023, 'p');
    std::string deepPath;
    // Each step is three characters, so 300 of them plus "m.bmp" make 905, which stays within the
    // length a path value may have. The case is about the climbing and not about the length.
    for (int i = 0; i < 300; ++i) deepPath += "..\\";
    // In the case of 1e99 the value is beyond the range of a float and ends the reading, so alpha
    // keeps the 0.25 from before it and the later 0.5 is not taken. The long token and the
    // garbage, in contrast, are skipped and the key behind them is read.
    const std::vector<ProjectCase> cases = {
        {"keys repeated: the last one holds", head + "GROSS_ALPHA 0.1\r\nGROSS_ALPHA 0.2\r\nGROSS_ALPHA 0.3\r\n", 0.3f},
        {"line feeds without carriage returns", "KOV PROJ\nGROSS_ALPHA 0.25\n", 0.25f},
        {"a token of a hundred thousand bytes", head + std::string(100000, 'Q') + "\r\nGROSS_ALPHA 0.25\r\n", 0.25f},
        {"binary garbage between keys",
         head + [] { Bytes g = randomBytes(3000, 3); return std::string(g.begin(), g.end()); }() +
             "\r\nGROSS_ALPHA 0.25\r\n",
         0.25f},
        {"zero bytes between keys", head + std::string(50, '\0') + " GROSS_ALPHA 0.25\r\n", 0.25f},
        {"path of a thousand characters", head + "SRCIMG " + longPath + "\r\nGROSS_ALPHA 0.25\r\n", 0.25f},
        {"path that climbs past the root", head + "ALPHAIMG " + deepPath + "m.bmp\r\nGROSS_ALPHA 0.25\r\n", 0.25f},
        {"number too large for a float", head + "GROSS_ALPHA 0.25\r\nGROSS_BETA 1e99\r\nGROSS_ALPHA 0.5\r\n", 0.25f},
        {"key at the very end without a value", head + "GROSS_ALPHA 0.25\r\nGROSS_BETA", 0.25f},
        {"path key at the very end", head + "GROSS_ALPHA 0.25\r\nSRCIMG", 0.25f},
    };
    for (const ProjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = std::make_unique<EditDocument>();
        ProjectRecord record;
        const std::string path = write("body.prj", text(c.body));
        ASSERT_TRUE(openProject(*d, record, path));
        EXPECT_EQ(d->glossParameters.GROSS_ALPHA, c.alpha);
        // Whatever was read, the record can be written out and read again.
        const fs::path saved = dir / "in" / "saved.prj";
        // Saved under "in" like the inputs. Odd paths taken from the hostile body are in the
        // record at this point, so the writer has to cope with them too.
        ASSERT_TRUE(saveProject(*d, record, saved.string()));
        auto again = std::make_unique<EditDocument>();
        ProjectRecord record2;
        ASSERT_TRUE(openProject(*again, record2, saved.string()));
        // Compares parameters and flags, not the paths, because projectState writes with an empty
        // record.
        EXPECT_EQ(projectState(*again), projectState(*d));
    }
}

// The whole open sequence with a project naming broken or missing files:
// every load fails, the loaded picture stays, and nothing is written.
TEST_F(BadFiles, OpenSequenceWithBrokenPicturesKeepsThePicture) {
    loadGoodPicture();
    // Cleared so that a matte set by one of the failing loads would be visible as a non-empty
    // image.
    doc->matte.clear();
    const DocumentCopy before(*doc);
    // One header promises 900 million pixels over 8 bytes of data; the bitmap next to it ends
    // after 30 of its 54 header bytes.
    write("broken.hdr", hdrHeader(30000, 30000) + flatPixels(2));
    write("broken.bmp", prefix(bmpHeader({}), 30));
    const std::vector<std::string> outputsBefore = outputs();
    // Three ways to fail: broken content, names with no file behind them, and names of 1023
    // characters, longer than the 255 bytes usual file systems on Linux allow for one name.
    for (const std::string& names : {std::string("SRCIMG broken.hdr\r\nALPHAIMG broken.bmp\r\n"),
                                     std::string("SRCIMG N/A\r\nALPHAIMG N/A\r\n"),
                                     "SRCIMG " + std::string(1023, 'x') + "\r\nALPHAIMG " + std::string(1023, 'y') + "\r\n"}) {
        ProjectRecord record;
        const ProjectOpenResult r = openProjectSequence(*doc, record, write("open.prj", text("KOV PROJ\r\n" + names)));
        // Reading the project and loading its pictures are reported separately, so a readable
        // project with unusable pictures still counts as read.
        EXPECT_TRUE(r.projectRead);
        EXPECT_FALSE(r.sourceLoaded);
        EXPECT_FALSE(r.matteLoaded);
        EXPECT_TRUE(samePixels(before.source, doc->sourceImage));
        EXPECT_TRUE(samePixels(before.display, doc->sourceDisplay));
        EXPECT_TRUE(doc->matte.empty());
    }
    EXPECT_EQ(outputs(), outputsBefore);
}

// Small valid files of the formats besides Radiance and 24-bit BMP, as
// their writers make them; the cases below break them.
Bytes fileBytes(const fs::path& p) {
    // Reads raw bytes through the stream buffer, with no skipping of white space. A file that
    // cannot be opened gives an empty vector, which a caller has to check for.
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

ColorImage smallLinear() {
    ColorImage p(6, 5);
    // Channel 0 rises along a row and channel 2 through the whole picture, so pixels differ from
    // each other. The values are finite and not negative, so none of them needs replacing on load.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = ColorF{{0.1f * float(i % 6), 0.5f, 0.02f * float(i)}};
    return p;
}

// Overwrites four bytes in place without a range check; at + 4 must not exceed the size.
void put32le(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// The 16 bytes of an OpenEXR box attribute, found by its name.
std::size_t exrBox(const Bytes& b, const std::string& name) {
    // An attribute is stored as name, zero, type, zero, a four-byte length and then the value.
    // Searching for name and type together avoids a chance hit on the name alone. The returned
    // offset skips the length, so the length field lies 4 before it; 0 means not found, as no
    // value can start there.
    const std::string key = name + std::string(1, '\0') + "box2i" + std::string(1, '\0');
    const auto it = std::search(b.begin(), b.end(), key.begin(), key.end());
    return it == b.end() ? 0 : std::size_t(it - b.begin()) + key.size() + 4;
}

Bytes withExrSize(Bytes b, std::int32_t maxX, std::int32_t maxY) {
    for (const char* name : {"dataWindow", "displayWindow"}) {
        const std::size_t at = exrBox(b, name);
        if (at == 0) continue;
        // The box holds minimum x, minimum y, maximum x, maximum y, four bytes each, and the
        // minimum is left as it was. The maximum is inclusive: with a minimum of 0, a maximum of
        // 200000 is a width of 200001.
        put32le(b, at + 8, std::uint32_t(maxX));
        put32le(b, at + 12, std::uint32_t(maxY));
    }
    return b;
}

Bytes withExrText(Bytes b, const std::string& from, const std::string& to) {
    const auto it = std::search(b.begin(), b.end(), from.begin(), from.end());
    // Replaces the first match in place, so the new text must be as long as the old; otherwise
    // neighbouring bytes would be overwritten or left over. Without a match the bytes are returned
    // unchanged.
    if (it != b.end()) std::copy(to.begin(), to.end(), it);
    return b;
}

// A float TIFF from libtiff, one strip per row, no compression.
Bytes floatTiff(const fs::path& p, int w, int h, int samples, const std::vector<float>& values) {
    // The vector must hold w * h * samples floats, for instance 90 for 6 x 5 with three samples,
    // because rows are taken from it by offset without a check.
    TIFF* t = TIFFOpen(p.c_str(), "w");
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    // Grey and colour need different photometric values; the second cut test writes a one-sample
    // file through the other branch.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    // The row offset is computed in size_t from the first factor on. The cast is needed because
    // libtiff takes a pointer to non-const data for writing.
    for (int y = 0; y < h; ++y) TIFFWriteScanline(t, const_cast<float*>(values.data()) + std::size_t(y) * w * samples, std::uint32_t(y), 0);
    // Closing writes out the directory, so the file can be read back only after this.
    TIFFClose(t);
    return fileBytes(p);
}

// The TIFF's first directory entry with this tag, rewritten as one value.
Bytes withTiffTag(Bytes b, std::uint16_t tag, std::uint32_t value) {
    // Bytes 4 to 7 of a TIFF hold the offset of its first directory. They are read low byte first,
    // which fits files that libtiff writes on a little-endian machine.
    const std::uint32_t ifd = std::uint32_t(b[4]) | (std::uint32_t(b[5]) << 8) | (std::uint32_t(b[6]) << 16) | (std::uint32_t(b[7]) << 24);
    if (ifd + 2 > b.size()) return b;
    const int count = b[ifd] | (b[ifd + 1] << 8);
    for (int i = 0; i < count; ++i) {
        // The directory starts with a two-byte count, followed by entries of 12 bytes: tag, type,
        // count and value. Entry 2 is therefore at ifd + 26.
        const std::size_t e = ifd + 2 + 12 * std::size_t(i);
        if (e + 12 > b.size()) break;
        if ((b[e] | (b[e + 1] << 8)) != tag) continue;
        // A SHORT stays one where the value fits, as the library checks types.
        const bool shortType = b[e + 2] == 3 && value < 65536;
        // Type 3 is SHORT and 4 is LONG. A width of 100000 does not fit 16 bits and turns the
        // entry into a LONG.
        b[e + 2] = shortType ? 3 : 4;
        b[e + 3] = 0;
        // With a count of 1 the value stands in the entry itself. This matters for bits per
        // sample, which has one value per channel in a colour file and then holds an offset
        // instead.
        put32le(b, e + 4, 1);
        put32le(b, e + 8, value);
    }
    return b;
}

// A PNG whose header chunk says another size, with its checksum made right,
// so that only the size is wrong.
Bytes withPngSize(Bytes b, std::uint32_t w, std::uint32_t h) {
    // 33 bytes are the 8 of the signature and the whole header chunk: length 4, type 4, data 13
    // and checksum 4. Anything shorter has no checksum to correct.
    if (b.size() < 33) return b;
    for (int i = 0; i < 4; ++i) {
        // Width and height are at offsets 16 and 20, high byte first, unlike the little-endian
        // formats above.
        b[16 + std::size_t(i)] = std::uint8_t(w >> (24 - 8 * i));
        b[20 + std::size_t(i)] = std::uint8_t(h >> (24 - 8 * i));
    }
    // The checksum covers the chunk type and its data, not the length: 4 + 13 = 17 bytes from
    // offset 12. It is stored right behind them at 29.
    const std::uint32_t crc = std::uint32_t(crc32(0, b.data() + 12, 17));
    for (int i = 0; i < 4; ++i) b[29 + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
    return b;
}

TEST_F(BadFiles, LinearPicturesAreRefusedLeavingTheDocumentAsItWas) {
    // The writers below get a path inside this folder before the first call of write would have
    // created it.
    fs::create_directories(dir / "in");
    std::string error;
    ASSERT_TRUE(writeExr(smallLinear(), ExrSamples::Half, (dir / "in" / "good.exr").string(), error)) << error;
    ASSERT_TRUE(writePfm(smallLinear(), (dir / "in" / "good.pfm").string(), error)) << error;
    const Bytes exr = fileBytes(dir / "in" / "good.exr");
    const Bytes pfm = fileBytes(dir / "in" / "good.pfm");
    const Bytes tiff = floatTiff(dir / "in" / "good.tif", 6, 5, 3, std::vector<float>(90, 0.5f));
    ASSERT_FALSE(exr.empty() || pfm.empty() || tiff.empty());
    // The cases below write to exrBox(...) - 4. With a result of 0 that offset would wrap, so a
    // missing attribute has to stop the test here.
    ASSERT_NE(exrBox(exr, "dataWindow"), 0u);

    loadGoodPicture();
    const DocumentCopy before(*doc);
    const long peakBefore = peakKilobytes();
    // The PFM cases put a new header in front of what follows byte 12 of the good file. A colour
    // PFM needs three floats per pixel, 360 bytes for 6 x 5, so 120 bytes are too few. The TIFF
    // tags are 256 and 257 for width and height, 258 for bits per sample, 262 for the colour model
    // and 277 for samples per pixel.
    const std::vector<Case> cases = {
        {"OpenEXR signature alone", prefix(exr, 4)},
        {"OpenEXR header cut", prefix(exr, 60)},
        {"OpenEXR pixels cut", prefix(exr, exr.size() - 10)},
        {"OpenEXR huge picture in a tiny file", withExrSize(exr, 200000, 200000)},
        {"OpenEXR past 2^28 pixels", withExrSize(exr, 1 << 15, 1 << 14)},
        {"OpenEXR window upside down", withExrSize(exr, -5, -5)},
        {"OpenEXR huge display window around a small data window", [&] {
             Bytes b = exr;
             const std::size_t at = exrBox(b, "displayWindow");
             // With a minimum of 0 this is 16001 x 16001, about 256 million pixels and so just
             // under 2^28. A plain limit on the pixel count at that figure would let it through,
             // although the data window is still 6 x 5.
             put32le(b, at + 8, 16000);
             put32le(b, at + 12, 16000);
             return b;
         }()},
        {"OpenEXR without colour channels", withExrText(withExrText(withExrText(exr, std::string("B\0", 2), std::string("U\0", 2)),
                                                                    std::string("G\0", 2), std::string("V\0", 2)),
                                                        std::string("R\0", 2), std::string("W\0", 2))},
        {"OpenEXR attribute larger than the file", [&] {
             Bytes b = exr;
             // Changes the length field in front of the value, not the value, so the attribute
             // claims to run about 2 GiB past its start.
             put32le(b, exrBox(b, "dataWindow") - 4, 0x7fffffff);
             return b;
         }()},
        {"OpenEXR box attribute of another size than its type", [&] {
             Bytes b = exr;
             // A box2i takes 16 bytes, so a length of 12 contradicts the type and would shift
             // whatever is parsed after it.
             put32le(b, exrBox(b, "displayWindow") - 4, 12);
             return b;
         }()},
        {"PFM magic alone", text("PF\n")},
        {"PFM size of letters", text("PF\nsix five\n-1\n") + suffix(pfm, 12)},
        {"PFM zero width", text("PF\n0 5\n-1\n") + suffix(pfm, 12)},
        {"PFM negative height", text("PF\n6 -5\n-1\n") + suffix(pfm, 12)},
        {"PFM scale 0", text("PF\n6 5\n0\n") + suffix(pfm, 12)},
        {"PFM scale not a number", text("PF\n6 5\nnan\n") + suffix(pfm, 12)},
        {"PFM huge picture in a tiny file", text("PF\n100000 100000\n-1\n") + suffix(pfm, 12)},
        {"PFM past 2^28 pixels", text("Pf\n65536 65536\n-1\n")},
        {"PFM grey header over colour data cut short", text("PF\n6 5\n-1\n") + Bytes(6 * 5 * 4, 0)},
        {"PFM one byte short", prefix(pfm, pfm.size() - 1)},
        {"TIFF header alone", prefix(tiff, 8)},
        {"TIFF cut in the directory", prefix(tiff, tiff.size() - 20)},
        {"TIFF huge picture in a tiny file", withTiffTag(withTiffTag(tiff, 256, 100000), 257, 100000)},
        {"TIFF of 8-bit samples", withTiffTag(tiff, 258, 8)},
        {"TIFF with two samples as RGB", withTiffTag(tiff, 277, 2)},
        {"TIFF as CMYK", withTiffTag(tiff, 262, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extension names no format, so it gives the loader no help in telling which kind of
        // file it has.
        EXPECT_FALSE(doc->loadSource(write("bad.picture", c.bytes).c_str()));
        EXPECT_FALSE(doc->sourceFailure.empty());
        // The reason has to be a single line.
        EXPECT_EQ(doc->sourceFailure.find('\n'), std::string::npos) << doc->sourceFailure;
        EXPECT_TRUE(before.same(*doc));
    }
    EXPECT_LT(peakKilobytes() - peakBefore, 256L * 1024);

    // NaN, infinite and negative pixels load, set to 0 and counted.
    std::vector<float> values(90, 0.5f);
    values[0] = std::numeric_limits<float>::quiet_NaN();
    values[4] = -std::numeric_limits<float>::infinity();
    values[89] = -0.25f;
    floatTiff(dir / "in" / "nan.tif", 6, 5, 3, values);
    ASSERT_TRUE(doc->loadSource((dir / "in" / "nan.tif").c_str())) << doc->sourceFailure;
    EXPECT_EQ(doc->sourceNote.valuesSetToZero, 3u);
    // The image holds the channels in the opposite order to the file, so the file's first sample
    // is found at [2] and its third at [0]. The middle one keeps its place.
    EXPECT_EQ(doc->sourceImage[0][2], 0.0f);
    EXPECT_EQ(doc->sourceImage[1][1], 0.0f);
    EXPECT_EQ(doc->sourceImage[29][0], 0.0f);
    // A neighbour in the same pixel keeps its value: bad samples are replaced one by one, not as
    // whole pixels.
    EXPECT_EQ(doc->sourceImage[29][1], 0.5f);
}

TEST_F(BadFiles, LinearPicturesCutAtAnyByteAreRefused) {
    fs::create_directories(dir / "in");
    std::string error;
    // Float samples and a one-sample TIFF are used here, where the test before used half samples
    // and colour.
    ASSERT_TRUE(writeExr(smallLinear(), ExrSamples::Float, (dir / "in" / "good.exr").string(), error)) << error;
    const Bytes exr = fileBytes(dir / "in" / "good.exr");
    const Bytes tiff = floatTiff(dir / "in" / "good.tif", 6, 5, 1, std::vector<float>(30, 0.5f));
    loadGoodPicture();
    const DocumentCopy before(*doc);
    for (const Bytes& good : {exr, tiff}) {
        for (std::size_t cut = 0; cut < good.size(); ++cut) {
            SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(good.size()));
            // A TIFF's directory may stand last; a cut that only drops its
            // unused tail may still read. Whatever loads is whole.
            if (doc->loadSource(write("cut.picture", prefix(good, cut)).c_str())) {
                ASSERT_TRUE(doc->sourceImage.sameSize(6, 5));
                // A cut file that loaded has replaced the reference picture. Loading the good one
                // again restores what the recorded copy is compared with in the next rounds.
                loadGoodPicture();
                continue;
            }
            ASSERT_TRUE(before.same(*doc));
        }
    }
}

TEST_F(BadFiles, MattesAndTexturesInTheNewFormatsAreRefusedWithAReason) {
    fs::create_directories(dir / "in");
    ByteImage small(6, 5);
    // With 30 pixels the channels run from 0 to 29 and from 200 down to 171, so neither leaves the
    // range of a byte.
    for (std::size_t i = 0; i < small.size(); ++i) small[i] = ColorB{{std::uint8_t(i), 9, std::uint8_t(200 - i)}};
    std::string error;
    ASSERT_TRUE(writePng(small, (dir / "in" / "good.png").string(), error)) << error;
    ASSERT_TRUE(writeJpeg(small, (dir / "in" / "good.jpg").string(), error)) << error;
    const Bytes png = fileBytes(dir / "in" / "good.png"), jpg = fileBytes(dir / "in" / "good.jpg");
    // readBmp refuses 32 bits in the tests above; the matte and texture readers are the ones that
    // take such a file.
    BmpFields f32;
    f32.bpp = 32;
    f32.width = 6;
    f32.height = 5;
    const Bytes bmp32 = bmpHeader(f32) + Bytes(6 * 5 * 4, 0x80);
    // The unbroken files have to pass first. Without this, a reader that refused the whole format
    // would also pass the cases below.
    ASSERT_NO_THROW(readMatteFile(write("ok.bmp", bmp32).c_str()));
    ASSERT_NO_THROW(readTextureFile(write("ok.jpg", jpg).c_str()));
    ASSERT_NO_THROW(readMatteFile(write("ok.png", png).c_str()));

    const long peakBefore = peakKilobytes();
    // 2^14 x 2^14 is exactly 2^28 pixels, while the case before it has 2^29. At three bytes per
    // pixel the former would take 768 MiB, well above the slack checked at the end, so a buffer of
    // that size filled before the data runs out would be noticed.
    const std::vector<Case> cases = {
        {"PNG signature alone", prefix(png, 8)},
        {"PNG cut in its pixel data", prefix(png, png.size() - 20)},
        {"PNG checksum wrong", [&] {
             Bytes b = png;
             // Flipping all bits of the first checksum byte makes it differ from the right one for
             // certain. The size stays correct, so the checksum is the only thing wrong.
             b[29] ^= 0xff;
             return b;
         }()},
        {"PNG huge picture in a tiny file", withPngSize(png, 1000000, 1000000)},
        {"PNG past 2^28 pixels", withPngSize(png, 1 << 15, 1 << 14)},
        {"PNG of 2^28 pixels in a tiny file", withPngSize(png, 1 << 14, 1 << 14)},
        {"PNG of zero width", withPngSize(png, 0, 5)},
        {"32-bit BMP huge picture in a tiny file", [&] {
             // Claims 3.6 GB of pixels, 30000 x 30000 x 4, over 64 bytes of data.
             BmpFields f = f32;
             f.width = 30000;
             f.height = 30000;
             return bmpHeader(f) + Bytes(64, 1);
         }()},
        {"32-bit BMP rows cut short", prefix(bmp32, bmp32.size() - 3)},
        {"32-bit BMP most negative height", [&] {
             BmpFields f = f32;
             f.height = INT32_MIN;
             return bmpHeader(f) + Bytes(64, 1);
         }()},
        {"JPEG cut in its scans", prefix(jpg, jpg.size() / 2)},
        {"JPEG markers alone", Bytes{0xff, 0xd8, 0xff, 0xd9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("bad.file", c.bytes);
        EXPECT_THROW(readTextureFile(path.c_str()), std::runtime_error);
        EXPECT_THROW(readMatteFile(path.c_str()), std::runtime_error);
        // A refused matte leaves the one in place.
        doc->matte = ByteImage(6, 5);
        // As with the bitmap mattes, the address shows that the buffer itself was kept.
        const ColorB* before = doc->matte.pixels();
        std::string why;
        EXPECT_FALSE(doc->loadMatte(path.c_str(), &why));
        // The caller's string must be filled on refusal, as this is how the reason gets out of a
        // load that returns just false.
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(doc->matte.pixels(), before);
    }
    EXPECT_LT(peakKilobytes() - peakBefore, 256L * 1024);
}

}  // namespace
