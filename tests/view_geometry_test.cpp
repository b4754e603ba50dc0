// The zoomable view's arithmetic: the fitted placement of the picture
// frames, zoom steps, scrolling, and zooming that keeps a pixel in place.
#include "tonemap/view_geometry.h"

#include <gtest/gtest.h>

#include "tonemap/display_layout.h"

namespace {

TEST(ViewGeometry, FitIsThePictureFramesPlacementAndDropsWholeRowsAndColumns) {
    struct Case { std::int32_t viewW, viewH, w, h; };
    const Case cases[] = {{372, 291, 640, 480}, {372, 291, 100, 50}, {372, 291, 200, 1000},
                          {11, 11, 3, 3},       {800, 600, 2048, 1536}, {3, 3, 10, 10}, {2, 2, 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.viewW << "x" << c.viewH);
        PicturePlacement p;
        ASSERT_TRUE(placePicture(c.viewW, c.viewH, c.w, c.h, p));
        const ViewMapping m = fitMapping(c.viewW, c.viewH, c.w, c.h);
        if (p.dw <= 0 || p.dh <= 0) {
            EXPECT_EQ(m.x.extent(), 0);
            EXPECT_EQ(m.x.pictureAt(0), -1);
            continue;
        }
        EXPECT_EQ(m.x.origin, p.x0);
        EXPECT_EQ(m.y.origin, p.y0);
        EXPECT_EQ(m.x.extent(), p.dw);
        EXPECT_EQ(m.y.extent(), p.dh);
        // Outside the placement nothing; inside, the columns in order from
        // the first, none shown twice, the last within one step of the end.
        EXPECT_EQ(m.x.pictureAt(p.x0 - 1), -1);
        EXPECT_EQ(m.x.pictureAt(p.x0 + p.dw), -1);
        EXPECT_EQ(m.x.pictureAt(p.x0), 0);
        EXPECT_EQ(m.y.pictureAt(p.y0), 0);
        std::int32_t last = -1;
        for (std::int32_t d = p.x0; d < p.x0 + p.dw; ++d) {
            const std::int32_t col = m.x.pictureAt(d);
            ASSERT_GT(col, last) << d;
            ASSERT_LT(col, c.w);
            if (p.dw == c.w) {
                ASSERT_EQ(col, d - p.x0);
            }
            last = col;
        }
        EXPECT_GE(last, c.w - 1 - (c.w - 1) / p.dw);
    }
    EXPECT_EQ(fitMapping(100, 100, 0, 5).x.extent(), 0);
}

TEST(ViewGeometry, ZoomedAxisIsCentredWhenItFitsAndScrollsWithinItsRange) {
    // 50 pixels at 2x in a 300-pixel view: 100 wide, centred.
    AxisMapping a = zoomAxis(300, 50, {2, 1}, 999);
    EXPECT_EQ(a.origin, 100);
    EXPECT_EQ(scrollRange(300, 50, {2, 1}), 0);
    EXPECT_EQ(a.pictureAt(100), 0);
    EXPECT_EQ(a.pictureAt(101), 0);
    EXPECT_EQ(a.pictureAt(102), 1);
    EXPECT_EQ(a.pictureAt(199), 49);
    EXPECT_EQ(a.pictureAt(200), -1);
    // 500 pixels at 8x: 4000 wide, 3700 of scroll.
    EXPECT_EQ(scrollRange(300, 500, {8, 1}), 3700);
    a = zoomAxis(300, 500, {8, 1}, 16);
    EXPECT_EQ(a.origin, -16);
    EXPECT_EQ(a.pictureAt(0), 2);
    EXPECT_EQ(zoomAxis(300, 500, {8, 1}, -5).origin, 0);
    EXPECT_EQ(zoomAxis(300, 500, {8, 1}, 99999).origin, -3700);
    // 1/3: every third column, the picture's 10 pixels in 4 device pixels.
    a = zoomAxis(4, 10, {1, 3}, 0);
    EXPECT_EQ(a.extent(), 4);
    EXPECT_EQ(a.pictureAt(0), 0);
    EXPECT_EQ(a.pictureAt(1), 3);
    EXPECT_EQ(a.pictureAt(3), 9);
}

TEST(ViewGeometry, ZoomStepsRunFromAThirtySecondToThirtyTwoThroughOneToOne) {
    EXPECT_EQ(zoomStep(0).value(), 1.0 / 32);
    EXPECT_EQ(zoomStep(kZoomStepCount - 1).value(), 32.0);
    for (int i = 1; i < kZoomStepCount; ++i) EXPECT_LT(zoomStep(i - 1).value(), zoomStep(i).value());
    EXPECT_EQ(zoomStepAbove(1.0).value(), 2.0);
    EXPECT_EQ(zoomStepBelow(1.0).value(), 2.0 / 3.0);
    EXPECT_EQ(zoomStepAbove(0.3).value(), 1.0 / 3.0);  // from a fitted scale
    EXPECT_EQ(zoomStepBelow(0.3).value(), 0.25);
    EXPECT_EQ(zoomStepAbove(6.0).value(), 8.0);
    EXPECT_EQ(zoomStepAbove(32.0).value(), 32.0);  // the ends hold
    EXPECT_EQ(zoomStepBelow(1.0 / 32).value(), 1.0 / 32);
}

TEST(ViewGeometry, ZoomingAboutAPointKeepsThePixelUnderIt) {
    // Every device position of a 200-pixel view, from several zooms and
    // scrolls to every step from 1:1 up: the pixel under it stays, unless
    // the scroll had to be clamped at an end of the picture.
    constexpr std::int32_t view = 200, length = 700;
    int kept = 0;
    for (int from = 0; from < kZoomStepCount; ++from)
        for (const std::int64_t scroll : {0, 37, 1000, 100000})
            for (int to = 10; to < kZoomStepCount; ++to) {
                const AxisMapping now = zoomAxis(view, length, zoomStep(from), scroll);
                for (std::int64_t d = 0; d < view; ++d) {
                    const std::int32_t col = now.pictureAt(d);
                    if (col < 0) continue;
                    const std::int64_t s = anchoredScroll(now, d, view, zoomStep(to));
                    const AxisMapping after = zoomAxis(view, length, zoomStep(to), s);
                    const bool clamped = s == 0 || s == scrollRange(view, length, zoomStep(to));
                    if (!clamped) {
                        ASSERT_EQ(after.pictureAt(d), col) << "from " << from << " to " << to << " at " << d;
                        ++kept;
                    }
                }
            }
    EXPECT_GT(kept, 10000);
    // Zooming out keeps the point as near as whole device pixels allow.
    const AxisMapping big = zoomAxis(view, length, {8, 1}, 2000);
    const std::int32_t col = big.pictureAt(100);
    const std::int64_t s = anchoredScroll(big, 100, view, {1, 2});
    EXPECT_NEAR(zoomAxis(view, length, {1, 2}, s).pictureAt(100), col, 2);
}

}  // namespace
