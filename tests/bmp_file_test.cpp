/*
 * Drives writeBmp and readBmp through real files and compares the outcome with bytes and messages
 * worked out by hand. Test inputs come from two sources: pictures made by a formula and saved with
 * writeBmp, or headers assembled byte by byte so that a single field can be made wrong. The
 * fixture gives each test its own temporary folder, which lets a test list that folder and see
 * what a write left behind. Two globals shared with a replaced array operator new record the
 * largest request while readBmp runs, and they must be reset and switched on just before the call
 * that is measured.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/bmp_file.h"

// Largest array allocation seen while it is being watched: shows that a
// hostile header never sizes a picture from its own claims.
static std::atomic<bool> gWatchArrays{false};
static std::atomic<std::size_t> gLargestArray{0};

// Replaces the array form for the whole test program. malloc(0) may return null, which would look
// like exhaustion, so a zero-byte request asks for one byte. A std::vector with its default
// allocator calls plain operator new and is not counted here.
void* operator new[](std::size_t n) {
    if (gWatchArrays && n > gLargestArray) gLargestArray = n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator above came from malloc, so both the plain and the sized form must hand
// it to free.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Stores the low byte first at at..at+3, which the caller must have allocated. For example 1078
// becomes 54, 4, 0, 0, since 4 x 256 + 54 = 1078.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// The defaults describe a header that readBmp accepts, so a test names just the fields it spoils.
// Designated initializers must follow the declaration order, so reordering these members breaks
// the calls below.
struct Header {
    // Width and height are signed so that a test can ask for -1, which put32 then stores as four
    // 255 bytes.
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bpp = 24;
    std::uint32_t compression = 0;
    char sig0 = 'B', sig1 = 'M';
    std::uint32_t offset = 54;
    std::uint32_t infoSize = 40;
};

// Builds exactly the 54 header bytes; pixel data are appended by the caller. The size fields at
// bytes 2 and 34 stay zero, and files built this way are still expected to load.
Bytes header(const Header& h) {
    Bytes b(54, 0);
    b[0] = std::uint8_t(h.sig0);
    b[1] = std::uint8_t(h.sig1);
    put32(b, 10, h.offset);
    put32(b, 14, h.infoSize);
    put32(b, 18, std::uint32_t(h.width));
    put32(b, 22, std::uint32_t(h.height));
    b[26] = 1;
    b[28] = std::uint8_t(h.bpp);
    b[29] = std::uint8_t(h.bpp >> 8);
    put32(b, 30, h.compression);
    return b;
}

// A file that cannot be opened gives an empty vector, not an error, so the size or content check
// that follows is what fails.
Bytes fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream closes when the function returns, so the bytes can be read back by the next call.
void writeBytes(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Turns the exception into text that can be compared. Only runtime_error is caught: a
// std::bad_alloc would escape and fail the test, and the fallback text equals none of the expected
// messages.
std::string readError(const fs::path& p) {
    try {
        readBmp(p.c_str());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

// Values depend on pixel, channel and seed, so swapped channels, shifted rows or a stale file show
// up. With seed 1, pixel 0 is 14, 115, 216 and pixel 1 starts at 51.
ByteImage pattern(int w, int h, unsigned seed) {
    ByteImage img(w, h);
    for (std::size_t i = 0; i < img.size(); ++i)
        for (int c = 0; c < 3; ++c) img[i][c] = std::uint8_t((i * 37 + c * 101 + seed * 13 + 1) % 251);
    return img;
}

// The size checks come first because they keep the index into b within range. A failed ASSERT
// leaves this helper only; the calling test carries on but is still marked as failed.
void expectSamePicture(const ByteImage& a, const ByteImage& b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(a[i][c], b[i][c]) << "pixel " << i << " channel " << c;
}

// Names in a folder, sorted: shows what a write left behind.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

class BmpFile : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // writable buffer.
        std::string tmpl = (fs::temp_directory_path() / "velmora-bmp-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // A test may stop while the folder is still read-only, and its entries could then not be
        // deleted. The error_code forms keep a failed cleanup from throwing.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
};

TEST_F(BmpFile, ThreeByTwoIsWrittenBottomRowFirstWithPadding) {
    ByteImage img(3, 2);
    for (int x = 0; x < 3; ++x) {
        img.at(x, 0) = ColorB{{255, 255, 255}};  // top row white
        img.at(x, 1) = ColorB{{std::uint8_t(x), std::uint8_t(10 + x), std::uint8_t(20 + x)}};
    }
    const fs::path p = dir / "a.bmp";
    ASSERT_TRUE(writeBmp(img, p.c_str()));
    // A row of 3 pixels has 9 bytes and is padded to 12, so two rows add 24 bytes to the 54 of the
    // header, giving the 78 in the size field.
    const Bytes expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,              // file header
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,            // size, W, H, planes, bpp
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // compression .. colours used
        0, 0, 0, 0,                                                  // important colours
        0, 10, 20, 1, 11, 21, 2, 12, 22, 0, 0, 0,                    // bottom row, 3 pad bytes
        255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0,        // top row
    };
    EXPECT_EQ(fileBytes(p), expected);
}

TEST_F(BmpFile, FileSizeAndDimensionFieldsFollowThePicture) {
    // The size is 54 + h x (3w rounded up to a multiple of 4). For 5 x 2 that is 15 rounded to 16,
    // twice, plus 54 = 86; for 4 x 1 the 12 bytes need no padding.
    struct Case { int w, h; std::size_t bytes; } cases[] = {
        {4, 1, 66}, {1, 1, 58}, {2, 3, 78}, {5, 2, 86}, {0, 0, 54}, {0, 7, 54},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const fs::path p = dir / "s.bmp";
        ASSERT_TRUE(writeBmp(pattern(c.w, c.h, 1), p.c_str()));
        const Bytes b = fileBytes(p);
        ASSERT_EQ(b.size(), c.bytes);
        EXPECT_EQ(b[2] | b[3] << 8 | b[4] << 16 | b[5] << 24, int(c.bytes));
        // A picture with one zero side is written as 0 x 0: the 0 x 7 case expects a height field
        // of 0, not 7.
        const bool empty = c.w == 0 || c.h == 0;
        EXPECT_EQ(b[18] | b[19] << 8, empty ? 0 : c.w);
        EXPECT_EQ(b[22] | b[23] << 8, empty ? 0 : c.h);
    }
}

TEST_F(BmpFile, WriteThenReadGivesTheSamePictureForEveryWidth) {
    // Widths 1 to 4 already need 1, 2, 3 and 0 padding bytes; going to 9 repeats that cycle on
    // longer rows.
    for (int w = 1; w <= 9; ++w)
        for (int h = 1; h <= 3; ++h) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            const ByteImage img = pattern(w, h, unsigned(w * 7 + h));
            const fs::path p = dir / "r.bmp";
            ASSERT_TRUE(writeBmp(img, p.c_str()));
            expectSamePicture(readBmp(p.c_str()), img);
        }
}

TEST_F(BmpFile, RefusedFilesReportTheirMessage) {
    const std::string noFile = "the bitmap file doesn't exist!";
    const std::string notBmp = "The file is not bitmap file";
    const std::string compressed = "The file is compressed";
    const std::string not24 = "The bitmap file is not 24bits format";
    auto withPixels = [](Bytes b, std::size_t n) { b.resize(b.size() + n, 7); return b; };
    const Bytes valid = withPixels(header({}), 4);
    struct Case { const char* name; std::optional<Bytes> bytes; std::string message; };
    // Headers with two defects pin the order of the checks: signature first, then compression,
    // then bit depth. In the case that wraps to 0, 2^30 pixels x 3 bytes x 4 rows is 3 x 2^32,
    // which leaves nothing in 32 bits, so the product must be formed in a wider type.
    const Case cases[] = {
        {"missing file", std::nullopt, noFile},
        {"32-bit", withPixels(header({.bpp = 32}), 4), not24},
        {"8-bit run-length", withPixels(header({.bpp = 8, .compression = 1}), 4), compressed},
        {"32-bit and compressed", withPixels(header({.bpp = 32, .compression = 3}), 4), compressed},
        {"other signature", withPixels(header({.sig0 = 'M', .sig1 = 'B'}), 4), notBmp},
        {"other signature, compressed", withPixels(header({.compression = 1, .sig0 = 'P'}), 4), notBmp},
        {"empty file", Bytes{}, notBmp},
        {"signature only", Bytes{'B', 'M'}, notBmp},
        {"header one byte short", Bytes(valid.begin(), valid.begin() + 53), notBmp},
        {"width 0", withPixels(header({.width = 0}), 4), notBmp},
        {"height 0", withPixels(header({.height = 0}), 4), notBmp},
        {"negative width", withPixels(header({.width = -1}), 4), notBmp},
        {"top-down rows", withPixels(header({.height = -1}), 4), notBmp},
        // Sizes whose 32-bit products wrap to small numbers or to zero.
        {"pixel count past 2^31", header({.width = 70000, .height = 70000}), notBmp},
        {"row data past 2^32", header({.width = 40000, .height = 40000}), notBmp},
        {"row data wraps to 0", header({.width = 0x40000000, .height = 4}), notBmp},
        {"largest sizes", header({.width = 0x7fffffff, .height = 0x7fffffff}), notBmp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / "bad.bmp";
        // Clears the previous case's file, so that a case without bytes really finds nothing.
        fs::remove(p);
        // No value means that no file is created, whereas an empty Bytes creates a file of length
        // zero; the two expect different messages.
        if (c.bytes) writeBytes(p, *c.bytes);
        EXPECT_EQ(readError(p), c.message);
    }
}

TEST_F(BmpFile, PixelDataAreReadFromByte54WhateverTheOffsetField) {
    // A header claiming a colour table and a larger information header.
    Bytes b = header({.width = 2, .height = 1, .offset = 1078, .infoSize = 108});
    // Two pixels take 6 bytes and 2 of padding. The whole file is 62 bytes, so a reader that
    // jumped to the stated offset of 1078 would find no data.
    const Bytes row = {1, 2, 3, 4, 5, 6, 0, 0};
    b.insert(b.end(), row.begin(), row.end());
    const fs::path p = dir / "o.bmp";
    writeBytes(p, b);
    const ByteImage img = readBmp(p.c_str());
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 1);
    EXPECT_EQ(img[0][0], 1);
    EXPECT_EQ(img[0][2], 3);
    EXPECT_EQ(img[1][0], 4);
    EXPECT_EQ(img[1][2], 6);
}

TEST_F(BmpFile, TruncatedPixelDataLeaveUnreadRowsZero) {
    // 2 x 3 picture, rows of 6 bytes + 2 padding; the file holds the bottom
    // row and half of the middle one.
    Bytes b = header({.width = 2, .height = 3});
    // Eleven bytes are 8 for the bottom row and one pixel of the next. The 24 declared bytes stay
    // far below the size limit, so the file is accepted although it is short.
    const Bytes data = {10, 11, 12, 13, 14, 15, 0, 0, 20, 21, 22};
    b.insert(b.end(), data.begin(), data.end());
    const fs::path p = dir / "t.bmp";
    writeBytes(p, b);
    const ByteImage img = readBmp(p.c_str());
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 3);
    const std::uint8_t expected[3][6] = {
        {0, 0, 0, 0, 0, 0},           // top row: not in the file
        {20, 21, 22, 0, 0, 0},        // middle row: half read
        {10, 11, 12, 13, 14, 15},     // bottom row: first in the file
    };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(img.at(x, y)[c], expected[y][3 * x + c]) << x << "," << y << "," << c;
}

TEST_F(BmpFile, DeclaredRowsBeyondTwiceTheFileAndOneMebibyteAreRefused) {
    // Width 1 makes each row exactly 4 bytes; the limit is
    // 2 x (bytes after the header) + 1 MiB of declared row data.
    struct Case { int rowsInFile; std::int32_t height; bool accepted; } cases[] = {
        {0, 262144, true},  {0, 262145, false},
        {1024, 264192, true}, {1024, 264193, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rowsInFile) + " rows in file, height " + std::to_string(c.height));
        Bytes b = header({.width = 1, .height = c.height});
        // The first channel carries the row number modulo 256, which lets the checks below tell
        // where a file row landed.
        for (int r = 0; r < c.rowsInFile; ++r) b.insert(b.end(), {std::uint8_t(r), 2, 3, 0});
        const fs::path p = dir / "l.bmp";
        writeBytes(p, b);
        if (!c.accepted) {
            EXPECT_EQ(readError(p), "The file is not bitmap file");
            continue;
        }
        const ByteImage img = readBmp(p.c_str());
        ASSERT_EQ(img.height, c.height);
        if (c.rowsInFile > 0) {
            // Row 0 of the file is the bottom line, so it lands at height - 1. The last of 1024
            // rows holds 1023 modulo 256 = 255.
            EXPECT_EQ(img.at(0, c.height - 1)[0], 0);
            EXPECT_EQ(img.at(0, c.height - 2)[0], 1);
            EXPECT_EQ(img.at(0, c.height - c.rowsInFile)[0], std::uint8_t(c.rowsInFile - 1));
        }
        EXPECT_EQ(img.at(0, 0)[2], 0);
    }
}

TEST_F(BmpFile, HugeHeaderInATinyFileMakesNoLargeAllocation) {
    const fs::path p = dir / "huge.bmp";
    // Declares 30000 x 30000 x 3 = 2.7 billion bytes of rows and supplies 64.
    Bytes b = header({.width = 30000, .height = 30000});
    b.resize(b.size() + 64, 1);
    writeBytes(p, b);
    gLargestArray = 0;
    // The watch covers readError alone; it is off again before the checks, so allocations made by
    // the test framework do not count.
    gWatchArrays = true;
    const std::string message = readError(p);
    gWatchArrays = false;
    EXPECT_EQ(message, "The file is not bitmap file");
    EXPECT_LT(gLargestArray.load(), std::size_t(1) << 20);
}

TEST_F(BmpFile, WriteReplacesAnExistingFileAndLeavesNoTemporary) {
    const fs::path p = dir / "out.bmp";
    ASSERT_TRUE(writeBmp(pattern(5, 4, 1), p.c_str()));
    // 0640 differs from 0600 and from the 0644 that a new file gets under a umask of 022, so the
    // later check can tell a kept mode from a fresh one.
    fs::permissions(p, fs::perms(0640));
    const ByteImage second = pattern(2, 2, 9);
    ASSERT_TRUE(writeBmp(second, p.c_str()));
    expectSamePicture(readBmp(p.c_str()), second);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.bmp"});
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(0640)) << "replaced file keeps its mode";

    // A new file gets the creator's usual permissions, not the temporary's 0600.
    const mode_t mask = umask(022);
    umask(mask);
    const fs::path fresh = dir / "fresh.bmp";
    ASSERT_TRUE(writeBmp(second, fresh.c_str()));
    EXPECT_EQ(unsigned(fs::status(fresh).permissions() & fs::perms::all), unsigned(0666 & ~mask));
}

TEST_F(BmpFile, WriteIntoAMissingFolderFails) {
    const fs::path p = dir / "no-such-folder" / "out.bmp";
    EXPECT_FALSE(writeBmp(pattern(3, 3, 1), p.c_str()));
    EXPECT_FALSE(fs::exists(p.parent_path()));
    EXPECT_TRUE(entries(dir).empty());
}

TEST_F(BmpFile, WriteIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writes";
    const fs::path p = dir / "out.bmp";
    const ByteImage old = pattern(3, 2, 4);
    ASSERT_TRUE(writeBmp(old, p.c_str()));
    // Without write permission on the folder no entry can be added or renamed, although out.bmp
    // itself stays writable. Expecting failure here therefore rules out overwriting the old file
    // in place.
    fs::permissions(dir, fs::perms(0555));
    EXPECT_FALSE(writeBmp(pattern(4, 4, 5), p.c_str()));
    fs::permissions(dir, fs::perms(0755));
    expectSamePicture(readBmp(p.c_str()), old);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.bmp"});
}

TEST_F(BmpFile, WriteThatRunsOutOfSpaceKeepsTheOldFile) {
    // A file-size limit makes the write fail part-way, even for root.
    const fs::path p = dir / "out.bmp";
    const ByteImage old = pattern(3, 2, 4);
    ASSERT_TRUE(writeBmp(old, p.c_str()));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The picture needs 54 + 200 x 600 = 120054 bytes, so the 4096-byte limit stops it after a
    // part has been written.
    small.rlim_cur = 4096;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write call returns an error that writeBmp can report.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = writeBmp(pattern(200, 200, 5), p.c_str());
    // Limit and signal handler are restored before the checks, since the limit applies to the
    // whole process and later writes need it lifted.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    expectSamePicture(readBmp(p.c_str()), old);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.bmp"});
}

TEST_F(BmpFile, WriteOverAFolderFailsAndRemovesTheTemporary) {
    const fs::path target = dir / "taken";
    fs::create_directory(target);
    // The inner folder makes the target non-empty and shows afterwards that its contents were left
    // alone.
    fs::create_directory(target / "inside");
    EXPECT_FALSE(writeBmp(pattern(2, 2, 1), target.c_str()));
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(entries(dir), std::vector<std::string>{"taken"});
}

}  // namespace
