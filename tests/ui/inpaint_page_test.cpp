// The inpainting page driven as a user would: the slider's start position
// and mapping, "Inpaint" with its picture and lights, and "Inpaint"
// without a matte.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "core/edit_document.h"
#include "page_scene.h"
#include "tonemap/display_layout.h"
#include "ui/controls.h"
#include "ui/inpaint_dlg.h"
#include "ui_test_support.h"

namespace {

constexpr int kW = 50;
constexpr int kH = 30;

// The box is 10 by 10 pixels, with its upper bounds left out: x runs from 20 to 29 and y from 10
// to 19. The same test marks the object for putScene and picks the bright luminance in boxScene,
// so matte and bright area match exactly.
bool insideBox(int x, int y) { return x >= 20 && x < 30 && y >= 10 && y < 20; }
float boxScene(int x, int y) { return insideBox(x, y) ? 4.0f : 0.25f; }

QString labelText(const Dialog& d, int id) {
    auto* l = d.controlAs<QLabel>(id);
    return l ? l->text() : QStringLiteral("<no label>");
}

class InpaintPageTest : public ::testing::Test {
protected:
    void SetUp() override { clearDocument(); }
    // The page goes first, so no open page is left while the document is emptied.
    void TearDown() override {
        page.reset();
        clearDocument();
    }
    // May be called again within one test: the new page is built before the assignment destroys
    // the previous one.
    void openPage() {
        page = std::make_unique<CInpaintDlg>();
        page->ensureCreated();  // controls exist before the window shows
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    Trackbar* slider() const { return page->controlAs<Trackbar>(1053); }
    void clickInpaint() { QTest::mouseClick(page->controlAs<QPushButton>(1039), Qt::LeftButton); }

    std::unique_ptr<CInpaintDlg> page;
};

TEST_F(InpaintPageTest, SliderStartsWhereItsLabelSays) {
    struct Case {
        float gValue;
        int position;
        const char* label;
    };
    // The positions follow width = 1 + position / 10. For 2.3 that gives (2.3 - 1) * 10 = 13, so a
    // result cut down to 12 by float error would fail here.
    const Case cases[] = {{3.0f, 20, "3.000000"}, {2.3f, 13, "2.300000"}, {101.0f, 1000, "101.000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Set before the page opens, because the start position is taken from the document while
        // the controls are created.
        theDocument().G_VALUE = c.gValue;
        openPage();
        EXPECT_EQ(slider()->minimum(), 1);
        EXPECT_EQ(slider()->maximum(), 1000);
        EXPECT_EQ(slider()->pos(), c.position);
        EXPECT_EQ(labelText(*page, 1052), QString::fromLatin1(c.label));
    }
}

TEST_F(InpaintPageTest, SliderSetsTheBlurWidthWithoutInpainting) {
    putScene(kW, kH, boxScene, insideBox);
    openPage();
    struct Case {
        int position;
        float gValue;
        const char* label;
    };
    const Case cases[] = {{1, 1.1f, "1.100000"}, {20, 3.0f, "3.000000"}, {1000, 101.0f, "101.000000"}};
    for (const Case& c : cases) {
        slider()->setValue(c.position);
        // Compared exactly, not within a tolerance: position 1 must store the same float as the
        // literal 1.1f.
        EXPECT_EQ(theDocument().G_VALUE, c.gValue) << c.position;
        EXPECT_EQ(labelText(*page, 1052), QString::fromLatin1(c.label));
    }
    // Moving the slider only stores the width; the fill waits for the button.
    EXPECT_FALSE(theDocument().DO_INPAINT);
    EXPECT_TRUE(theDocument().inpaintedDisplay.empty());
}

TEST_F(InpaintPageTest, InpaintShowsTheBackgroundAndSamplesLightsFromIt) {
    putScene(kW, kH, boxScene, insideBox);
    openPage();
    EditDocument& doc = theDocument();
    clickInpaint();
    ASSERT_TRUE(doc.DO_INPAINT);
    ASSERT_TRUE(doc.inpaintedDisplay.sameSize(kW, kH));
    // The bright box is gone: the background is one colour again.
    const ColorB corner = doc.inpaintedDisplay.at(0, 0);
    const ColorB centre = doc.inpaintedDisplay.at(25, 15);
    // Colours are stored blue first, so index 2 is red.
    EXPECT_EQ(centre[2], corner[2]);

    auto* frame = page->controlAs<PictureFrame>(1038);
    const QImage grab = grabFrame(frame);
    PicturePlacement p;
    placePicture(frame->width(), frame->height(), kW, kH, p);
    // With the picture unscaled, picture pixel (x, y) is at p.x0 + x, p.y0 + y in the grab, which
    // the loop below relies on.
    ASSERT_EQ(p.dw, kW);
    int off = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const ColorB c = doc.inpaintedDisplay.at(x, y);
            if (grab.pixel(p.x0 + x, p.y0 + y) != qRgb(c[2], c[1], c[0])) ++off;
        }
    EXPECT_EQ(off, 0);

    // The lights come from the unblurred fill, all background grey here.
    const BrdfModel& m = doc.brdfModel;
    // Halfway between the bounds 20 and 30. The mean of the covered columns 20 to 29 would be 24.5
    // and would fail.
    EXPECT_EQ(m.probeCenterX, 25.0f);
    EXPECT_EQ(m.probeCenterY, 15.0f);
    ASSERT_EQ(m.lightColors.width, lightSampleCount);
    for (int i = 0; i < lightSampleCount; ++i)
        EXPECT_NEAR(m.lightColors[std::size_t(i)][2], 0.25f, 1e-6) << i;
}

TEST_F(InpaintPageTest, InpaintWithoutAMatteKeepsEverything) {
    putScene(kW, kH, boxScene, insideBox);
    EditDocument& doc = theDocument();
    // Only the matte is removed; the picture stays, so the missing matte is what stops the fill.
    doc.matte.clear();
    // A value no real centre in this picture can have, so any new sampling of the lights would
    // show.
    doc.brdfModel.probeCenterX = -7.0f;
    openPage();
    clickInpaint();
    EXPECT_FALSE(doc.DO_INPAINT);
    EXPECT_TRUE(doc.inpaintedDisplay.empty());
    EXPECT_EQ(doc.brdfModel.probeCenterX, -7.0f);
}

}  // namespace
