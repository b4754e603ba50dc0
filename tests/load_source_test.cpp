/*
 * Checks that a Radiance picture loads to exact pixel values, resets the document's earlier state,
 * and leaves that state alone when a file is refused. Most inputs are built byte by byte by small
 * encoders here and written to a per-process folder; others come from the bundled scene or from
 * external tools. The replaced global allocation operators record the largest request while a
 * watch flag is on, which lets the pipe tests bound what a false header can make the loader
 * allocate. Refusal tests first load a good picture, then dirty the document, then take a
 * snapshot, in that order, so that a stray write shows up.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/edit_document.h"
#include "io/source_picture.h"
#include "io/rgbe_reader.h"

// Largest single allocation while watched; one past the cap is refused
// outright, so a test of a hostile header never takes the memory it asks for.
static std::atomic<bool> gWatch{false};
// Atomic, because the pipe writer thread may allocate while the loading thread does.
static std::atomic<std::size_t> gLargest{0};
constexpr std::size_t kWatchedCap = std::size_t(256) << 20;

// Shared by the replaced operator new forms. It must not allocate through operator new itself, or
// it would recurse.
static void* watchedAllocation(std::size_t n) {
    if (gWatch) {
        // Recorded before the cap is tested, so a refused request still shows in the figure the
        // test reads.
        if (n > gLargest) gLargest = n;
        if (n > kWatchedCap) throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhausted memory here; asking for one byte
    // keeps a zero-sized new valid.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n) { return watchedAllocation(n); }
void* operator new[](std::size_t n) { return watchedAllocation(n); }
// This form has to report failure as null, so the bad_alloc from the cap is caught here; letting
// it out of a noexcept function would end the process.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return watchedAllocation(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Memory now comes from malloc, so the delete forms have to be replaced as well and hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Quad {
    std::uint8_t r, g, b, e;
};

// One folder per run, removed when the tests end.
struct TempDir {
    fs::path path;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    TempDir() : path(fs::temp_directory_path() / ("velmora_load_source_" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // this destructor would terminate the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

fs::path tempDir() {
    // Created on the first call and destroyed at normal program exit, so files stay available
    // across the tests of one run.
    static const TempDir dir;
    return dir.path;
}

// Replaces a file of the same name. The stream is closed when the function returns, so the bytes
// are flushed before the caller opens the path.
std::string writeFile(const std::string& name, const Bytes& bytes) {
    const fs::path p = tempDir() / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
}

// Adds nothing after sizeLine, so the caller supplies its newline. With an empty string the file
// ends after the blank line and has no size line at all.
Bytes header(const std::string& sizeLine) {
    const std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + sizeLine;
    return Bytes(s.begin(), s.end());
}

// The height comes first in the file although the width is the first argument: header(20, 6) ends
// in "-Y 6 +X 20".
Bytes header(int w, int h) { return header("-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n"); }

// Pixels follow the header as plain four-byte groups with no scanline markers.
Bytes flatFile(int w, int h, const std::vector<Quad>& px) {
    Bytes b = header(w, h);
    for (const Quad& q : px) b.insert(b.end(), {q.r, q.g, q.b, q.e});
    return b;
}

// Runs of three or more equal bytes become run packets, the rest literals.
void encodeChannel(Bytes& out, const std::vector<std::uint8_t>& v) {
    // The bytes 5 5 5 5 9 become 132 5, a run of four, then 1 9, a single literal. Runs stop at
    // 127 because 128 + 127 = 255 is the largest count byte; literal counts go up to 128, so a
    // count above 128 means a run.
    std::size_t i = 0;
    while (i < v.size()) {
        std::size_t run = 1;
        while (i + run < v.size() && run < 127 && v[i + run] == v[i]) ++run;
        if (run >= 3) {
            out.insert(out.end(), {std::uint8_t(128 + run), v[i]});
            i += run;
            continue;
        }
        std::size_t n = 0;
        while (i + n < v.size() && n < 128) {
            // Ends the literals where three equal bytes begin: 1 2 7 7 7 gives 2 1 2, then 131 7.
            // This cannot break at n = 0, since such a start was already taken as a run, so each
            // pass consumes at least one byte.
            if (i + n + 2 < v.size() && v[i + n] == v[i + n + 1] && v[i + n] == v[i + n + 2]) break;
            ++n;
        }
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), v.begin() + std::ptrdiff_t(i), v.begin() + std::ptrdiff_t(i + n));
        i += n;
    }
}

Bytes rleFile(int w, int h, const std::vector<Quad>& px) {
    Bytes b = header(w, h);
    for (int y = 0; y < h; ++y) {
        // Each scanline opens with 2 2 and the width, high byte first: a width of 300 is written
        // as 1 44.
        b.insert(b.end(), {2, 2, std::uint8_t(w >> 8), std::uint8_t(w & 255)});
        for (int c = 0; c < 4; ++c) {
            // The channels are stored one after another within a scanline, not interleaved, so
            // each is gathered into its own row before encoding.
            std::vector<std::uint8_t> ch;
            for (int x = 0; x < w; ++x) {
                const Quad& q = px[std::size_t(y * w + x)];
                ch.push_back(c == 0 ? q.r : c == 1 ? q.g : c == 2 ? q.b : q.e);
            }
            encodeChannel(b, ch);
        }
    }
    return b;
}

// A small scene with flat areas and a bright spot, enough for the local
// operator to differ from the global one.
std::vector<Quad> scene(int w, int h) {
    std::vector<Quad> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For 20 x 6 the spot is pixels 10 and 11 of row 3. That row's exponents are then runs
            // of 6 and 4, two literals and a run of 8, so both packet kinds are exercised.
            const bool spot = x >= w / 2 && x < w / 2 + 2 && y == h / 2;
            const std::uint8_t e = std::uint8_t(spot ? 140 : x < w / 3 ? 126 : 129);
            px.push_back({std::uint8_t(100 + x * 3), std::uint8_t(x < 4 ? 80 : 150), std::uint8_t(60 + y * 20), e});
        }
    return px;
}

template <typename T>
bool sameImage(const Image<T>& a, const Image<T>& b) {
    if (a.width != b.width || a.height != b.height || bool(a.data) != bool(b.data)) return false;
    // Compares bits, not values, so a last-digit difference in a float counts as a mismatch. Empty
    // images are settled before memcmp is reached.
    return a.size() == 0 || std::memcmp(a.pixels(), b.pixels(), a.size() * sizeof(T)) == 0;
}

bool sameBytes(const ByteImage& a, const ByteImage& b) { return sameImage(a, b); }

ByteImage previewDisplay(const ColorImage& picture, bool full) {
    // A document of its own keeps the tone mapping from touching the one under test.
    auto doc = std::make_unique<EditDocument>();
    doc->fullResolution = full;
    ColorImage mapped;
    doc->toneMap(picture, mapped, 0.36f, 3.0f);
    return toByteImage(mapped);
}

// Everything a refused load must leave alone.
struct Snapshot {
    ColorImage source;
    GrayImage lum;
    ByteImage display, matte;
    float g;
    // The order here must match the array in expectSame; a failure prints the index, so 4 means
    // histogramReady.
    bool flags[6];
    explicit Snapshot(const EditDocument& d)
        : source(d.sourceImage), lum(d.sourceLuminance), display(d.sourceDisplay), matte(d.matte), g(d.G_VALUE),
          flags{d.DO_GROSS, d.DO_HL, d.DO_DEPTH, d.DO_BRDF, d.histogramReady, d.fullResolution} {}
    void expectSame(const EditDocument& d) const {
        EXPECT_TRUE(sameImage(source, d.sourceImage));
        EXPECT_TRUE(sameImage(lum, d.sourceLuminance));
        EXPECT_TRUE(sameBytes(display, d.sourceDisplay));
        EXPECT_TRUE(sameBytes(matte, d.matte));
        EXPECT_EQ(g, d.G_VALUE);
        const bool now[6] = {d.DO_GROSS, d.DO_HL, d.DO_DEPTH, d.DO_BRDF, d.histogramReady, d.fullResolution};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(flags[i], now[i]) << i;
    }
};

// Gives the matte, G_VALUE and the flags values that a successful load is expected to change, so
// both a missing reset and an unwanted one are visible. The source image must already hold at
// least one pixel, because the matte takes its size and its first pixel is written.
void dirtyDocument(EditDocument& d) {
    d.matte = ByteImage(d.sourceImage.width, d.sourceImage.height);
    d.matte[0][2] = 255;
    d.G_VALUE = 7.5f;
    d.DO_GROSS = d.DO_HL = d.DO_DEPTH = d.DO_BRDF = d.histogramReady = true;
    d.fullResolution = true;
}

TEST(LoadSource, LoadsPictureAndResetsTheDocument) {
    const int w = 20, h = 6;
    const std::vector<Quad> px = scene(w, h);
    const std::string path = writeFile("scene_rle.hdr", rleFile(w, h, px));
    auto doc = std::make_unique<EditDocument>();
    // dirtyDocument needs a non-empty picture. Its 3 x 3 size also differs from the 20 x 6 file,
    // so a picture left in place would be noticed.
    doc->sourceImage = ColorImage(3, 3);
    dirtyDocument(*doc);

    ASSERT_TRUE(doc->loadSource(path.c_str()));
    ASSERT_EQ(doc->sourceImage.width, w);
    ASSERT_EQ(doc->sourceImage.height, h);
    for (std::size_t i = 0; i < px.size(); ++i) {
        const ColorF want = decodeRgbe(px[i].r, px[i].g, px[i].b, px[i].e);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(doc->sourceImage[i][c], want[c]) << i << " " << c;
    }
    EXPECT_TRUE(sameImage(doc->sourceLuminance, luminance(doc->sourceImage)));
    // Built with the preview operator although the document was in final mode.
    const ByteImage preview = previewDisplay(doc->sourceImage, false);
    // Had the two operators agreed on this scene, the next check could not tell which one built
    // the display.
    ASSERT_FALSE(sameBytes(preview, previewDisplay(doc->sourceImage, true)));
    EXPECT_TRUE(sameBytes(doc->sourceDisplay, preview));
    EXPECT_TRUE(doc->matte.empty());
    EXPECT_EQ(doc->G_VALUE, 3.0f);
    EXPECT_FALSE(doc->DO_GROSS || doc->DO_HL || doc->DO_DEPTH || doc->DO_BRDF || doc->histogramReady ||
                 doc->fullResolution);

    // The same picture flat gives the same pixels.
    auto flat = std::make_unique<EditDocument>();
    ASSERT_TRUE(flat->loadSource(writeFile("scene_flat.hdr", flatFile(w, h, px)).c_str()));
    EXPECT_TRUE(sameImage(flat->sourceImage, doc->sourceImage));
}

TEST(LoadSource, SmallestPossibleEncodingsLoad) {
    // 254 wide: every channel as two runs of 127, 20 bytes a scanline.
    Bytes rle = header(254, 3);
    for (int y = 0; y < 3; ++y) {
        rle.insert(rle.end(), {2, 2, 0, 254});
        for (int c = 0; c < 4; ++c) {
            // With exponent 130 a mantissa of 64 decodes to 64 * 2^(130 - 136) = 1, the value
            // checked below.
            const std::uint8_t v = c == 3 ? 130 : 64;
            rle.insert(rle.end(), {255, v, 255, v});
        }
    }
    auto doc = std::make_unique<EditDocument>();
    ASSERT_TRUE(doc->loadSource(writeFile("min_rle.hdr", rle).c_str()));
    EXPECT_EQ(doc->sourceImage.width, 254);
    EXPECT_EQ(doc->sourceImage[254 * 3 - 1][2], 1.0f);
    // Run-length scanlines start at a width of 8, so a 7-wide picture has to be flat. Here 1 *
    // 2^(136 - 136) = 1.
    ASSERT_TRUE(doc->loadSource(writeFile("min_flat.hdr", flatFile(7, 2, std::vector<Quad>(14, {1, 1, 1, 136}))).c_str()));
    EXPECT_EQ(doc->sourceImage.width, 7);
    EXPECT_EQ(doc->sourceImage[13][0], 1.0f);
}

TEST(LoadSource, RefusedFilesLeaveTheDocumentAsItWas) {
    const int w = 20, h = 6;
    const std::vector<Quad> px = scene(w, h);
    const Bytes good = rleFile(w, h, px);
    // The last five bytes are the final row's exponents, 134 126 142 129, and the value byte of
    // its blue run.
    Bytes cut(good.begin(), good.end() - 5);
    // An 8-wide run-length scanline takes at least 4 + 4 * 2 = 12 bytes. Six follow the header, so
    // the expected reason is the length, not the zero count.
    Bytes badData = header(8, 1);
    badData.insert(badData.end(), {2, 2, 0, 8, 0, 1});
    // Sixteen bytes are enough for one such scanline, so here the zero count itself must be
    // reported.
    Bytes zeroRun = header(8, 1);
    zeroRun.insert(zeroRun.end(), {2, 2, 0, 8, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1});
    // At 300 wide a channel needs three runs, so a row takes at least 4 + 4 * 6 = 28 bytes and
    // 4000 bytes hold at most 142 rows.
    Bytes shortRle = header(300, 100000);
    shortRle.insert(shortRle.end(), 4000, 2);
    // One row short: 27972 bytes where 28000 are needed.
    Bytes shortFlat = header(7, 1000);
    shortFlat.insert(shortFlat.end(), 4 * 7 * 999, 1);
    struct Case {
        const char* name;
        Bytes bytes;      // empty: the file does not exist
        const char* why;  // the reason given to the user
    };
    // Empty bytes stand for a missing file, so the "empty" case carries a single newline. Messages
    // give the width first, the reverse of the size line.
    const Case cases[] = {
        {"missing", {}, "No such file or directory."},
        {"bad header", Bytes{'#', '!', '\n'}, "It is not a Radiance picture: bad initial token."},
        {"empty", Bytes{'\n'}, "It is not a Radiance picture: bad initial token."},
        {"a PNG matte", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},
         "It is a PNG file, not a picture Velmora reads (Radiance, OpenEXR, PFM or TIFF)."},
        {"a BMP", Bytes{'B', 'M', 0, 0, 0, 0}, "It is a BMP file, not a picture Velmora reads (Radiance, OpenEXR, PFM or TIFF)."},
        {"no size line", header(""), "It is not a Radiance picture."},
        {"zero height", header("-Y 0 +X 4\n"), "It is not a Radiance picture: its size is 4 x 0."},
        {"negative width", header("-Y 4 +X -3\n"), "It is not a Radiance picture: its size is -3 x 4."},
        {"both negative", header("-Y -4 +X -3\n"), "It is not a Radiance picture: its size is -3 x -4."},
        {"pixel count overflows", header("-Y 2000000000 +X 2000000000\n"),
         "It is too large to hold: 2000000000 x 2000000000 pixels."},
        {"far larger than the file", header("-Y 2000000000 +X 30000\n"),
         "It is cut short: its header gives 30000 x 2000000000 pixels."},
        {"more rows than a run-length file holds", shortRle, "It is cut short: its header gives 300 x 100000 pixels."},
        {"more rows than a flat file holds", shortFlat, "It is cut short: its header gives 7 x 1000 pixels."},
        {"bad scanline data", badData, "It is cut short: its header gives 8 x 1 pixels."},
        {"a run of no pixels", zeroRun, "Its pixel data are damaged: bad scanline data."},
        {"cut short in the pixel data", cut, "It is cut short."},
    };
    // One document serves all the cases, so damage done by one refusal would also fail the cases
    // after it.
    auto doc = std::make_unique<EditDocument>();
    ASSERT_TRUE(doc->loadSource(writeFile("previous.hdr", good).c_str()));
    dirtyDocument(*doc);
    const Snapshot before(*doc);
    // Comparing two empty displays would prove nothing.
    ASSERT_FALSE(before.display.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            c.bytes.empty() ? (tempDir() / "does_not_exist.hdr").string() : writeFile("refused.hdr", c.bytes);
        testing::internal::CaptureStderr();
        std::string why;
        EXPECT_FALSE(doc->loadSource(path.c_str(), &why));
        EXPECT_EQ(why, c.why);
        // The standalone check must give the same text as the load.
        EXPECT_EQ(sourcePictureProblem(path.c_str()), c.why);
        testing::internal::GetCapturedStderr();
        before.expectSame(*doc);
    }
}

// Loads bytes handed through a pipe, which cannot seek, and notes the
// largest allocation made meanwhile.
bool loadThroughPipe(EditDocument& doc, const Bytes& bytes, std::size_t& largest) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // The loader may stop reading early. With the signal ignored, a write to the closed pipe
    // returns an error and ends the loop instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    // A pipe holds a limited amount, so writing everything before reading would block forever on a
    // larger picture.
    std::thread writer([&] {
        std::size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = write(fds[1], bytes.data() + off, bytes.size() - off);
            if (n <= 0) break;
            off += std::size_t(n);
        }
        // Closing the write end is what gives the reader its end of file.
        close(fds[1]);
    });
    gLargest = 0;
    gWatch = true;
    testing::internal::CaptureStderr();
    const bool loaded = doc.loadSource(("/dev/fd/" + std::to_string(fds[0])).c_str());
    testing::internal::GetCapturedStderr();
    gWatch = false;
    largest = gLargest;
    // Must come before the join: a writer blocked on a full pipe is released once the read end is
    // closed.
    close(fds[0]);
    writer.join();
    return loaded;
}

TEST(LoadSource, APipeIsDecodedAsTheFileWithoutAllocatingWhatItsHeaderClaims) {
    // A 60-byte header that claims 30000 x 30000 pixels, with a few bytes.
    struct Claim {
        int w, h;
    };
    for (const Claim c : {Claim{30000, 30000}, Claim{5, 400000000}, Claim{40000, 40000}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Bytes bytes = header(c.w, c.h);
        // 0x75 0x30 is 30000, so for the first claim these bytes open a matching scanline, give a
        // run of two, then announce 128 literals that never come. Widths 5 and 40000 lie outside
        // the run-length range of 8 to 32767.
        bytes.insert(bytes.end(), {2, 2, 0x75, 0x30, 130, 7, 128});
        auto doc = std::make_unique<EditDocument>();
        std::size_t largest = 0;
        EXPECT_FALSE(loadThroughPipe(*doc, bytes, largest));
        EXPECT_LT(largest, std::size_t(1) << 20);
        EXPECT_TRUE(doc->sourceImage.empty());
    }

    // The demo scene through a pipe gives the picture the file gives.
    std::ifstream in(VELMORA_DATA_DIR "/scene.hdr", std::ios::binary);
    const Bytes scene((std::istreambuf_iterator<char>(in)), {});
    auto fromFile = std::make_unique<EditDocument>();
    ASSERT_TRUE(fromFile->loadSource(VELMORA_DATA_DIR "/scene.hdr"));
    auto fromPipe = std::make_unique<EditDocument>();
    std::size_t largest = 0;
    ASSERT_TRUE(loadThroughPipe(*fromPipe, scene, largest));
    ASSERT_TRUE(fromPipe->sourceImage.sameSize(fromFile->sourceImage));
    EXPECT_EQ(std::memcmp(fromPipe->sourceImage.pixels(), fromFile->sourceImage.pixels(),
                          fromFile->sourceImage.size() * sizeof(ColorF)),
              0);
    // A pipe cut short in the pixels is refused like the file.
    const Bytes cut(scene.begin(), scene.begin() + std::ptrdiff_t(scene.size() / 2));
    // fromPipe still holds the full picture from the load above, so the comparison below shows
    // that the refusal left it in place.
    EXPECT_FALSE(loadThroughPipe(*fromPipe, cut, largest));
    EXPECT_EQ(std::memcmp(fromPipe->sourceImage.pixels(), fromFile->sourceImage.pixels(),
                          fromFile->sourceImage.size() * sizeof(ColorF)),
              0);
}

TEST(LoadSource, DemoSceneFromAnotherWriter) {
    // The bundled scene was written by Blender, with header lines of its own.
    const std::string path = VELMORA_DATA_DIR "/scene.hdr";
    auto doc = std::make_unique<EditDocument>();
    ASSERT_TRUE(doc->loadSource(path.c_str()));
    ASSERT_EQ(doc->sourceImage.width, 512);
    ASSERT_EQ(doc->sourceImage.height, 384);
    double sum = 0.0;
    float hi = 0.0f;
    for (std::size_t i = 0; i < doc->sourceImage.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const float v = doc->sourceImage[i][c];
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f) << i;
            sum += v;
            hi = std::max(hi, v);
        }
    const double mean = sum / (3.0 * double(doc->sourceImage.size()));
    // Loose bounds that a plausible picture meets, while an all-black one or a gross exponent
    // error falls outside.
    EXPECT_GT(mean, 1e-3);
    EXPECT_LT(mean, 1e2);
    EXPECT_GT(hi, 0.5f);
    EXPECT_LT(hi, 1e6f);
    EXPECT_EQ(doc->sourceDisplay.width, 512);
}

TEST(LoadSource, PictureWrittenByPfstools) {
    if (std::system("command -v pfsin >/dev/null 2>&1 && command -v pfsout >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pfsin/pfsout (pfstools) not on PATH";
    const int w = 40, h = 5;
    // Spans many exponents: value(13, 1, 2) is (1 + 0.74 + 0.33) * 2^(3 - 4 + 1) = 2.07. Pixels 31
    // to 39 of row 2 are black.
    auto value = [](int x, int y, int c) {
        return float(std::ldexp(1.0 + 0.37 * c + 0.11 * (x % 5), x / 4 - 4 + y) * (y == 2 && x > 30 ? 0.0 : 1.0));
    };
    // Little-endian float PFM, rows stored bottom to top.
    std::string pfm = "PF\n" + std::to_string(w) + " " + std::to_string(h) + "\n-1.0\n";
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = value(x, y, c);
                // Floats are appended in the host's byte order, so the -1.0 line holds on a
                // little-endian machine.
                pfm.append(reinterpret_cast<const char*>(&v), sizeof v);
            }
    const std::string in = writeFile("pfs_in.pfm", Bytes(pfm.begin(), pfm.end()));
    const std::string out = (tempDir() / "pfs_out.hdr").string();
    // Keeps an output left by an earlier repeat in this process from passing for the new one.
    std::remove(out.c_str());
    const std::string cmd = "pfsin '" + in + "' | pfsout '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    auto doc = std::make_unique<EditDocument>();
    ASSERT_TRUE(doc->loadSource(out.c_str()));
    ASSERT_EQ(doc->sourceImage.width, w);
    ASSERT_EQ(doc->sourceImage.height, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The shared exponent bounds every channel's error by the largest one.
            const float big = std::max({value(x, y, 0), value(x, y, 1), value(x, y, 2)});
            for (int c = 0; c < 3; ++c) {
                // The document stores blue, green, red while the PFM has red first, hence 2 - c.
                const float want = value(x, y, c), got = doc->sourceImage.at(x, y)[2 - c];
                // The largest mantissa is at least 128, so one step is at most big / 128: for 2.07
                // a step is 1/64 = 0.0156, under 0.0162.
                EXPECT_NEAR(got, want, big / 128.0f + 1e-30f) << x << "," << y << " channel " << c;
            }
        }
}

}  // namespace
