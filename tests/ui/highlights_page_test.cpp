// The highlights page and the histogram picker driven as a user would:
// the figures shown on focus, the picker's marker and mask preview, its
// OK and Cancel, and "Default".
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <memory>

#include "core/edit_document.h"
#include "page_scene.h"
#include "tonemap/display_layout.h"
#include "ui/controls.h"
#include "ui/highlights_dlg.h"
#include "ui/his_dlg.h"
#include "ui/main_dialog.h"
#include "ui/tab_strip.h"
#include "ui_test_support.h"

namespace {

constexpr int kW = 40;
constexpr int kH = 20;
constexpr int kObjectPixels = 30 * kH;

bool insideObject(int x, int) { return x >= 5 && x < 35; }

// Object luminances from 0.01 to 10, crowded at the dark end so that the
// histogram has a peak and a falling tail; the rest 0.5. They rise along
// each column, so an upside-down mask shows.
float sceneLuminance(int x, int y) {
    if (!insideObject(x, y)) return 0.5f;
    const double t = double((x - 5) * kH + y) / double(kObjectPixels - 1);
    return float(0.01 * std::pow(1000.0, t * t * t));
}

QString fmt(double v) { return QString::asprintf("%f", v); }

QString labelText(const Dialog& d, int id) {
    auto* l = d.controlAs<QLabel>(id);
    return l ? l->text() : QStringLiteral("<no label>");
}

int countAtOrAbove(float level) {
    const EditDocument& doc = theDocument();
    int n = 0;
    for (std::size_t i = 0; i < doc.sourceLuminance.size(); ++i)
        if (doc.matte[i][2] != 0 && doc.sourceLuminance[i] >= level) ++n;
    return n;
}

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        putScene(kW, kH, sceneLuminance, insideObject);
        ASSERT_TRUE(theDocument().histogramReady || theDocument().computeHistogram());
    }
    void TearDown() override {
        Dialog::setModalObserver(nullptr);
        clearDocument();
    }
};

TEST_F(PickerTest, OpensAtTheAutomaticThresholdWithBoundsShown) {
    EditDocument& doc = theDocument();
    doc.histogramReady = false;  // the picker computes a missing histogram itself
    doc.HL_LMIN = 0.25f;
    CHisDlg picker;
    picker.ensureCreated();
    ASSERT_TRUE(doc.histogramReady);

    const float bin = float((std::log10(double(doc.autoThreshold)) - doc.logLow) / doc.logStep);
    EXPECT_NEAR(picker.sliderBin, bin, 1e-4);
    EXPECT_EQ(picker.slider->minimum(), 0);
    EXPECT_EQ(picker.slider->maximum(), 212);
    EXPECT_EQ(picker.slider->pos(), int(std::trunc(picker.sliderBin * 3.0f)));
    EXPECT_EQ(labelText(picker, 1062), fmt(std::pow(10.0, double(doc.logLow))));
    EXPECT_EQ(labelText(picker, 1063), fmt(doc.maxLuminance));
    EXPECT_EQ(labelText(picker, 1064), QStringLiteral("Static"));
    // Selecting without moving gives the automatic threshold back.
    EXPECT_NEAR(picker.selectedValue(), doc.autoThreshold, doc.autoThreshold * 1e-5);
    EXPECT_EQ(maskCount(picker.maskPreview), countAtOrAbove(picker.selectedValue()));
    // The document's own threshold and mask are left alone.
    EXPECT_FLOAT_EQ(doc.HL_LMIN, 0.25f);
    EXPECT_TRUE(doc.highlightMask.empty());
}

TEST_F(PickerTest, MarkerAndMaskPreviewFollowTheSlider) {
    EditDocument& doc = theDocument();
    CHisDlg picker;
    picker.ensureCreated();  // controls exist before the window shows
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    auto* chartFrame = picker.controlAs<PictureFrame>(1059);
    ASSERT_NE(chartFrame, nullptr);

    struct Case {
        int position;
        int expectedMaskPixels;  // -1: by the level
    };
    const Case cases[] = {{0, kObjectPixels}, {105, -1}, {210, -1}, {211, 0}, {212, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        picker.slider->setValue(c.position);  // as a user's move: one scroll notification
        const float bin = float(c.position) * 0.33333334f;
        EXPECT_EQ(picker.sliderBin, bin);
        const float level = picker.selectedValue();
        EXPECT_EQ(level, float(std::pow(10.0, double(doc.logLow) + double(bin) * double(doc.logStep))));
        EXPECT_EQ(labelText(picker, 1064), fmt(level));
        if (c.position == 0) {
            EXPECT_FLOAT_EQ(level, float(std::pow(10.0, double(doc.logLow))));
        } else if (c.position == 210) {
            EXPECT_NEAR(level, doc.maxLuminance, doc.maxLuminance * 1e-5);
        } else if (c.position > 210) {
            EXPECT_GT(level, doc.maxLuminance);
        }

        const int masked = maskCount(picker.maskPreview);
        EXPECT_EQ(masked, c.expectedMaskPixels >= 0 ? c.expectedMaskPixels : countAtOrAbove(level));
        ASSERT_TRUE(picker.maskPreview.sameSize(doc.sourceImage));

        // The chart copy is the histogram picture with one red column.
        ASSERT_TRUE(picker.histogramCopy.sameSize(doc.histogramPicture));
        int redColumns = 0;
        for (int x = 0; x < picker.histogramCopy.width; ++x) {
            bool red = true;
            bool same = true;
            for (int y = 0; y < picker.histogramCopy.height; ++y) {
                const ColorB p = picker.histogramCopy.at(x, y);
                const ColorB q = doc.histogramPicture.at(x, y);
                red = red && p[0] == 0 && p[1] == 0 && p[2] == 255;
                same = same && p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
            }
            if (red) {
                ++redColumns;
                EXPECT_EQ(x, c.position);
            } else {
                EXPECT_TRUE(same) << "column " << x;
            }
        }
        EXPECT_EQ(redColumns, 1);

        // On screen: the red column, the chart's baseline at the bottom.
        const QImage grab = grabFrame(chartFrame);
        PicturePlacement p;
        placePicture(chartFrame->width(), chartFrame->height(), 213, 100, p);
        ASSERT_EQ(p.dw, 213);  // the frame holds the chart at its own size
        EXPECT_EQ(grab.pixel(p.x0 + c.position, p.y0 + p.dh / 2), qRgb(255, 0, 0));
    }
    // Bars rise from the bottom: the lowest row of the peak bin is blue,
    // the top row above a short bar is grey.
    int peak = 0;
    for (int k = 1; k < kHistogramBins; ++k)
        if (doc.histogramCounts[std::size_t(k)] > doc.histogramCounts[std::size_t(peak)]) peak = k;
    int lowest = peak;
    for (int k = 0; k < kHistogramBins; ++k)
        if (doc.histogramCounts[std::size_t(k)] > 0 &&
            doc.histogramCounts[std::size_t(k)] < doc.histogramCounts[std::size_t(lowest)])
            lowest = k;
    ASSERT_LT(doc.histogramCounts[std::size_t(lowest)] * 2, doc.histogramCounts[std::size_t(peak)]);
    const QImage grab = grabFrame(chartFrame);
    PicturePlacement p;
    placePicture(chartFrame->width(), chartFrame->height(), 213, 100, p);
    EXPECT_EQ(grab.pixel(p.x0 + 3 * lowest + 1, p.y0 + p.dh - 1), qRgb(0, 0, 255));
    EXPECT_EQ(grab.pixel(p.x0 + 3 * lowest + 1, p.y0), qRgb(204, 204, 204));
    EXPECT_TRUE(doc.highlightMask.empty());
}

TEST_F(PickerTest, WithNothingLoadedItOpensAndClosesSafely) {
    clearDocument();  // the chart of the previous object is not shown either
    CHisDlg picker;
    picker.ensureCreated();
    EXPECT_FALSE(theDocument().histogramReady);
    EXPECT_EQ(picker.slider->pos(), 0);
    EXPECT_TRUE(picker.histogramCopy.empty());
    EXPECT_TRUE(picker.maskPreview.empty());
    picker.slider->setValue(212);
    EXPECT_TRUE(picker.maskPreview.empty());
}

class HighlightsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        startFolder = QDir::currentPath();
        clearDocument();
        window.reset(openMainWindow());
        page = dynamic_cast<CHighlightsDlg*>(window->tabs->pages[7]);
        ASSERT_NE(page, nullptr);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        Dialog::setModalObserver(nullptr);
        window.reset();
        QDir::setCurrent(startFolder);
        clearDocument();
    }
    void click(int id) {
        auto* b = page->controlAs<QPushButton>(id);
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
    // Selects another tab, then the highlights tab: the page gets the focus.
    void focusPage() {
        window->tabs->showPageByTemplate(105);
        window->tabs->showPageByTemplate(109);
        QApplication::processEvents();
    }
    // Answers the next picker: moves its slider to `position` (unless -1)
    // and closes it with `button`.
    void answerPicker(int position, int button) {
        Dialog::setModalObserver([position, button](Dialog* d) {
            auto* picker = dynamic_cast<CHisDlg*>(d);
            ASSERT_NE(picker, nullptr);
            if (position >= 0) picker->slider->setValue(position);
            picker->controlAs<QPushButton>(button)->click();
        });
    }

    QString startFolder;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    CHighlightsDlg* page = nullptr;
};

TEST_F(HighlightsPageTest, BeforeAnyHistogramFocusAndDefaultChangeNothing) {
    focusPage();
    ASSERT_EQ(window->tabs->currentPageDialog(), page);
    for (int id : {1065, 1071, 1072, 1073}) EXPECT_EQ(labelText(*page, id), QStringLiteral("none")) << id;
    click(1032);
    for (int id : {1065, 1071, 1072, 1073}) EXPECT_EQ(labelText(*page, id), QStringLiteral("none")) << id;
    EXPECT_FALSE(theDocument().DO_HL);
    EXPECT_TRUE(theDocument().highlightMask.empty());
}

TEST_F(HighlightsPageTest, FocusShowsTheFiguresAndAppliesTheAutomaticThreshold) {
    putScene(kW, kH, sceneLuminance, insideObject);
    EditDocument& doc = theDocument();
    ASSERT_TRUE(doc.computeHistogram());
    focusPage();
    EXPECT_EQ(labelText(*page, 1065), fmt(doc.autoThreshold));
    EXPECT_EQ(labelText(*page, 1071), fmt(doc.peakLuminance));
    EXPECT_EQ(labelText(*page, 1072), fmt(doc.maxLuminance));
    EXPECT_EQ(labelText(*page, 1073), fmt(doc.autoThreshold));
    EXPECT_EQ(doc.HL_LMIN, doc.autoThreshold);
    EXPECT_TRUE(doc.DO_HL);
    EXPECT_EQ(maskCount(doc.highlightMask), countAtOrAbove(doc.autoThreshold));

    // The mask is drawn upright in frame 1033, at its own size.
    ASSERT_GT(maskCount(doc.highlightMask), 0);
    ASSERT_LT(maskCount(doc.highlightMask), kObjectPixels);
    page->redraw();
    auto* frame = page->controlAs<PictureFrame>(1033);
    const QImage grab = grabFrame(frame);
    PicturePlacement p;
    placePicture(frame->width(), frame->height(), kW, kH, p);
    ASSERT_EQ(p.dw, kW);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int v = doc.highlightMask.at(x, y)[0];
            if (grab.pixel(p.x0 + x, p.y0 + y) != qRgb(v, v, v)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(HighlightsPageTest, PickerOkKeepsTheChosenLevelUntilDefault) {
    putScene(kW, kH, sceneLuminance, insideObject);
    EditDocument& doc = theDocument();
    ASSERT_TRUE(doc.computeHistogram());
    focusPage();

    answerPicker(150, kIdOk);
    click(1039);
    const float chosen = CHisDlg::levelAt(150 * 0.33333334f);
    EXPECT_TRUE(page->userChosen);
    EXPECT_EQ(page->userThreshold, chosen);
    EXPECT_EQ(doc.HL_LMIN, chosen);
    EXPECT_EQ(maskCount(doc.highlightMask), countAtOrAbove(chosen));
    // The label shows the pick at once, and the focus keeps the choice.
    EXPECT_EQ(labelText(*page, 1073), fmt(chosen));
    focusPage();
    EXPECT_EQ(labelText(*page, 1073), fmt(chosen));
    EXPECT_EQ(doc.HL_LMIN, chosen);

    // Cancel after a move keeps the level but applies it again.
    doc.setHighlightThreshold(0.02f);
    answerPicker(30, kIdCancel);
    click(1039);
    EXPECT_EQ(page->userThreshold, chosen);
    EXPECT_EQ(doc.HL_LMIN, chosen);

    click(1032);
    EXPECT_FALSE(page->userChosen);
    EXPECT_EQ(page->userThreshold, doc.autoThreshold);
    EXPECT_EQ(labelText(*page, 1073), fmt(doc.autoThreshold));
    EXPECT_EQ(doc.HL_LMIN, doc.autoThreshold);
    EXPECT_EQ(maskCount(doc.highlightMask), countAtOrAbove(doc.autoThreshold));
}

TEST_F(HighlightsPageTest, PickerWithoutHistogramTriesToComputeIt) {
    // Picture and matte put in place without the histogram the matte load
    // would compute: the picker computes it on opening.
    putScene(kW, kH, sceneLuminance, insideObject);
    theDocument().histogramReady = false;
    answerPicker(-1, kIdOk);
    click(1039);
    EXPECT_TRUE(theDocument().histogramReady);
    EXPECT_TRUE(page->userChosen);
    EXPECT_NEAR(page->userThreshold, theDocument().autoThreshold, theDocument().autoThreshold * 1e-5);
    EXPECT_EQ(theDocument().HL_LMIN, page->userThreshold);
}

}  // namespace
