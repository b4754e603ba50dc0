/*
 * Checks how a picture is laid out for drawing: where it sits in a frame, how its rows are padded
 * to four bytes and what header describes it. placePicture gives a rectangle that
 * stretchDestination turns into a plain or flipped target. paddedRows returns either the picture's
 * own memory or a copy held in a DrawCache, so its pointer is good only as long as that owner
 * keeps the buffer.
 */
#include "tonemap/display_layout.h"

#include <gtest/gtest.h>

namespace {

// Bytes count up in memory order modulo 256, so a copied byte shows which offset it came from.
ByteImage numbered(std::int32_t w, std::int32_t h) {
    ByteImage img(w, h);
    for (std::size_t i = 0; i < img.size(); ++i)
        for (int c = 0; c < 3; ++c) img[i][c] = std::uint8_t((i * 3 + std::size_t(c)) & 0xff);
    return img;
}

// Reads four bytes, lowest first. Each is made unsigned before shifting, so a top byte of 128 or
// more does not overflow a signed int.
std::int32_t read32(const BitmapHeader& h, int at) {
    return std::int32_t(std::uint32_t(h[at]) | std::uint32_t(h[at + 1]) << 8 |
                        std::uint32_t(h[at + 2]) << 16 | std::uint32_t(h[at + 3]) << 24);
}

struct PlacementCase {
    std::int32_t right, bottom, w, h;
    PicturePlacement want;
};

TEST(PicturePlacementTest, FitsCentresAndNeverEnlarges) {
    // The usable area is two less than right and bottom: 370 x 289. 640 x 480 shrinks by 370 / 640
    // to a height of 277.5, cut to 277. Halves are cut separately: 372 / 2 - 57 / 2 - 1 = 186 - 28
    // - 1 = 157, where halving 370 - 57 in one go would give 156.
    const PlacementCase cases[] = {
        {372, 291, 640, 480, {0, 6, 370, 277}},     // shrunk to the width
        {372, 291, 100, 50, {135, 119, 100, 50}},    // smaller than the frame: kept
        {372, 291, 370, 289, {0, 0, 370, 289}},      // exactly the available area
        {372, 291, 200, 1000, {157, 0, 57, 289}},    // shrunk to the height
        {11, 11, 3, 3, {3, 3, 3, 3}},                 // odd halves truncate
    };
    for (const auto& c : cases) {
        PicturePlacement p;
        ASSERT_TRUE(placePicture(c.right, c.bottom, c.w, c.h, p));
        EXPECT_EQ(p.x0, c.want.x0) << c.w << "x" << c.h;
        EXPECT_EQ(p.y0, c.want.y0) << c.w << "x" << c.h;
        EXPECT_EQ(p.dw, c.want.dw) << c.w << "x" << c.h;
        EXPECT_EQ(p.dh, c.want.dh) << c.w << "x" << c.h;
    }
}

TEST(PicturePlacementTest, EmptyPictureIsNotPlaced) {
    PicturePlacement p;
    EXPECT_FALSE(placePicture(372, 291, 0, 0, p));
    // One zero side is enough for a refusal.
    EXPECT_FALSE(placePicture(372, 291, 10, 0, p));
}

TEST(PicturePlacementTest, FlipMirrorsTheBottomUpRows) {
    const PicturePlacement p{0, 6, 370, 277};
    const StretchRect up = stretchDestination(p, true);
    EXPECT_EQ(up.left, 0);
    // The flipped target starts at the bottom edge, 283, and its negative height leads back up to
    // 6, so the same area is covered.
    EXPECT_EQ(up.top, 6 + 277);
    EXPECT_EQ(up.width, 370);
    EXPECT_EQ(up.height, -277);
    const StretchRect plain = stretchDestination(p, false);
    EXPECT_EQ(plain.top, 6);
    EXPECT_EQ(plain.height, 277);
}

TEST(PaddedRowsTest, StrideRoundsThreeBytesPerPixelUpToFour) {
    const std::pair<std::int32_t, std::int64_t> cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {640, 1920}};
    // Width 5 needs 15 bytes and gets 16; width 4 needs 12 and gets no padding.
    for (auto [w, stride] : cases) EXPECT_EQ(rowStride(w), stride) << w;
}

TEST(PaddedRowsTest, AlignedWidthUsesThePictureItself) {
    const ByteImage img = numbered(4, 3);
    DrawCache cache;
    EXPECT_EQ(paddedRows(cache, img), reinterpret_cast<const std::uint8_t*>(img.pixels()));
    EXPECT_EQ(cache.size, 0);
    EXPECT_EQ(cache.bytes, nullptr);
}

TEST(PaddedRowsTest, UnalignedRowsAreCopiedToTheStrideAndTheBufferIsReused) {
    const ByteImage img = numbered(3, 2);
    DrawCache cache;
    const std::uint8_t* rows = paddedRows(cache, img);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(cache.size, 24);
    const auto* src = reinterpret_cast<const std::uint8_t*>(img.pixels());
    // Only the 9 picture bytes of each 12-byte row are compared; the 3 padding bytes are left
    // open.
    for (int y = 0; y < 2; ++y)
        for (int b = 0; b < 9; ++b) EXPECT_EQ(rows[y * 12 + b], src[y * 9 + b]) << y << "," << b;

    // Same padded size: the same buffer, no reallocation.
    const ByteImage other = numbered(3, 2);
    // The shared buffer now holds the second picture, so an earlier pointer no longer shows the
    // first.
    EXPECT_EQ(paddedRows(cache, other), rows);
    // Different size: a buffer of the new size.
    const ByteImage taller = numbered(3, 5);
    // The earlier rows pointer must not be used from here on, since the buffer may have been
    // replaced.
    ASSERT_NE(paddedRows(cache, taller), nullptr);
    EXPECT_EQ(cache.size, 60);
}

TEST(PaddedRowsTest, EmptyPictureGivesNothing) {
    DrawCache cache;
    EXPECT_EQ(paddedRows(cache, ByteImage()), nullptr);
    EXPECT_EQ(cache.size, 0);
}

TEST(BitmapHeaderTest, DescribesA24BitBottomUpPicture) {
    const BitmapHeader h = bitmapHeader(ByteImage(7, 5));
    // The size field counts the 40-byte header alone, not the 4 bytes after it. The positive
    // height at offset 8 is what marks the rows as bottom-up.
    EXPECT_EQ(read32(h, 0), 40);
    EXPECT_EQ(read32(h, 4), 7);
    EXPECT_EQ(read32(h, 8), 5);
    EXPECT_EQ(h[12] | h[13] << 8, 1);
    EXPECT_EQ(h[14] | h[15] << 8, 24);
    for (int at = 16; at < 44; ++at) EXPECT_EQ(h[at], 0) << at;
}

}  // namespace
