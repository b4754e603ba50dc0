/*
 * Checks loading a matte bitmap into a document: the channels arrive as written, a refused file
 * changes nothing and gives a reason, and the histogram is computed when the matte has the
 * picture's size. The fixture gives each test a fresh document and a folder of its own, writes
 * small bitmaps with known bytes, and fills in a picture directly in memory. Whether a test calls
 * loadPicture before loadMatte decides which behaviour it sees, since without a picture there is
 * no size to match.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/edit_document.h"
#include "io/bmp_file.h"
#include "io/matte_loader.h"

namespace {

namespace fs = std::filesystem;

class MatteLoader : public ::testing::Test {
protected:
    fs::path dir;
    std::unique_ptr<EditDocument> doc = std::make_unique<EditDocument>();

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velmora-matte-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so dir may be set from tmpl only after this
        // call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A 4 x 2 matte: left half inside (red set), right half outside, with
    // blue and green bytes that differ everywhere.
    std::string writeMatte(int w = 4, int h = 2) {
        ByteImage m(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                m.at(x, y) = x < w / 2 ? ColorB{{std::uint8_t(x), std::uint8_t(10 * y + 1), 255}}
                                       : ColorB{{255, 255, 0}};
        const std::string path = (dir / "matte.bmp").string();
        // EXPECT is used because the ASSERT macros return without a value and cannot compile in a
        // function returning a string.
        EXPECT_TRUE(writeBmp(m, path.c_str()));
        return path;
    }

    // A picture with a spread of luminances, so the object's histogram is
    // well defined.
    void loadPicture(int w, int h) {
        doc->sourceImage.resize(w, h);
        // Values rise with the pixel index, so a later pixel is brighter: in a 4-wide picture (1,
        // 1) is index 5 and its first channel is 0.30.
        for (std::size_t i = 0; i < doc->sourceImage.size(); ++i)
            for (int c = 0; c < 3; ++c) doc->sourceImage[i][c] = 0.05f * float(i + 1) + 0.01f * float(c);
        doc->sourceLuminance = luminance(doc->sourceImage);
    }
};

TEST_F(MatteLoader, MatteKeepsEveryChannelAsReadAndBeforeAPictureComputesNoHistogram) {
    const std::string path = writeMatte();
    ASSERT_TRUE(doc->loadMatte(path.c_str()));
    ASSERT_EQ(doc->matte.width, 4);
    ASSERT_EQ(doc->matte.height, 2);
    const ColorB inside = doc->matte.at(1, 1);
    EXPECT_EQ(inside[0], 1);
    EXPECT_EQ(inside[1], 11);
    EXPECT_EQ(inside[2], 255);
    const ColorB outside = doc->matte.at(3, 0);
    EXPECT_EQ(outside[0], 255);
    EXPECT_EQ(outside[1], 255);
    EXPECT_EQ(outside[2], 0);
    EXPECT_FALSE(doc->histogramReady);
    EXPECT_FALSE(doc->matteMatchesSource());
}

TEST_F(MatteLoader, RefusedFileLeavesTheMatteAndEveryResultAndSaysWhy) {
    const std::string good = writeMatte();
    const std::string thirtyTwoBit = (dir / "rgb16.bmp").string();
    {
        // Same file with 16 bits per pixel in its header (32-bit files are read).
        fs::copy_file(good, thirtyTwoBit);
        std::FILE* f = std::fopen(thirtyTwoBit.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // Offset 28 of a BMP file holds the bits per pixel, low byte first; the high byte is
        // already 0.
        std::fseek(f, 28, SEEK_SET);
        std::fputc(16, f);
        std::fclose(f);
    }
    struct Case {
        std::string path;
        std::string why;
    };
    const Case cases[] = {
        {(dir / "missing.bmp").string(), "No such file or directory."},
        {dir.string(), "It is a folder."},
        {thirtyTwoBit, "The bitmap file is not 24bits format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Reloading the good matte gives each case the same start; the marks below are set after
        // it so that the refused load is the one that meets them.
        ASSERT_TRUE(doc->loadMatte(good.c_str()));
        // Comparing the pointer later shows that the buffer itself was kept, not replaced by an
        // equal one.
        const ColorB* before = doc->matte.pixels();
        doc->G_VALUE = 5.0f;
        doc->DO_GROSS = true;
        doc->DO_HL = true;
        doc->glossDisplay = ByteImage(4, 2);
        std::string why;
        EXPECT_FALSE(doc->loadMatte(c.path.c_str(), &why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(doc->matte.pixels(), before);
        EXPECT_EQ(doc->G_VALUE, 5.0f);
        EXPECT_TRUE(doc->DO_GROSS);
        EXPECT_TRUE(doc->DO_HL);
        EXPECT_FALSE(doc->glossDisplay.empty());
    }
}

TEST_F(MatteLoader, MatteOfAnotherSizeThanThePictureIsRefusedWithBothSizes) {
    loadPicture(4, 2);
    ASSERT_TRUE(doc->loadMatte(writeMatte().c_str()));
    ASSERT_TRUE(doc->histogramReady);
    const ColorB* before = doc->matte.pixels();
    // 2 x 4 and 8 x 1 have the same eight pixels as the picture, so comparing pixel counts would
    // not be enough; the other two differ in one dimension each.
    for (auto [w, h] : {std::pair{2, 4}, {4, 3}, {5, 2}, {8, 1}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::string path = (dir / "other.bmp").string();
        ASSERT_TRUE(writeBmp(ByteImage(w, h), path.c_str()));
        std::string why;
        EXPECT_FALSE(doc->loadMatte(path.c_str(), &why));
        EXPECT_EQ(why, "The matte is " + std::to_string(w) + " x " + std::to_string(h) + ", the picture 4 x 2.");
        EXPECT_EQ(matteProblem(*doc, path.c_str()), why);
        EXPECT_EQ(doc->matte.pixels(), before);
        EXPECT_TRUE(doc->histogramReady);
    }
}

TEST_F(MatteLoader, MatteOfThePictureSizeComputesTheHistogram) {
    loadPicture(4, 2);
    const std::string path = writeMatte();
    ASSERT_TRUE(doc->loadMatte(path.c_str()));
    EXPECT_TRUE(doc->matteMatchesSource());
    // The picture's brightest pixel is (3, 1), outside the object, so a maximum taken over the
    // whole picture would fail the last check.
    EXPECT_TRUE(doc->histogramReady);
    EXPECT_EQ(doc->matte.at(0, 1)[1], 11);
    // The brightest object pixel is the left half's bottom-right one, (1, 1).
    EXPECT_EQ(doc->maxLuminance, doc->sourceLuminance.at(1, 1));
}

}  // namespace
