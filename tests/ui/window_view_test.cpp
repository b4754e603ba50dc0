// The picture view in the main window: the chosen result fitted at start,
// 1:1 and 800 % from the View menu's keys, the wheel and a drag, the
// status bar's readout of the pixel under the cursor with the result's
// linear colour where it has one, and backslash held anywhere in the window
// showing the source picture. Run once more at a device pixel ratio of 2.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "core/edit_document.h"
#include "tonemap/view_geometry.h"
#include "ui/alpha_map_dlg.h"
#include "ui/command_runner.h"
#include "ui/controls.h"
#include "ui/main_dialog.h"
#include "ui/picture_view.h"
#include "ui/tab_strip.h"
#include "ui/tone_map_dlg.h"
#include "ui_test_support.h"

namespace {

constexpr int kW = 60, kH = 40;

// Every pixel its own bytes: red the column, green the row.
ByteImage numbered(std::uint8_t blue) {
    ByteImage img(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) img.at(x, y) = ColorB{{blue, std::uint8_t(y + 100), std::uint8_t(x + 10)}};
    return img;
}

class WindowViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearDocument();
        EditDocument& doc = theDocument();
        doc.sourceImage = ColorImage(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) doc.sourceImage.at(x, y) = ColorF{{0.25f, 0.5f, 1.0f + float(x)}};
        doc.sourceDisplay = numbered(7);
        doc.matte = numbered(200);
        window.reset(openMainWindow());
        window->resize(1000, 700);
        view = window->pictureView();
        window->redraw();
        QTest::qWait(1);
        ratio = view->viewport()->devicePixelRatioF();
    }
    void TearDown() override {
        window.reset();
        clearDocument();
    }
    // The logical point at the centre of picture pixel (x, y) as the view shows it now.
    QPointF at(int x, int y) const {
        const ViewMapping m = view->mapping();
        auto centre = [this](const AxisMapping& a, int i) {
            return (double(a.origin) + (double(i) + 0.5) * double(a.num) / double(a.den)) / ratio;
        };
        return QPointF(centre(m.x, x), centre(m.y, y));
    }
    // A move to a point between logical pixels: at a ratio of 2 a picture
    // pixel at 1:1 is half a logical pixel.
    void hover(QPointF p) {
        QMouseEvent move(QEvent::MouseMove, p, view->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    }
    std::string readout() const { return window->readoutLabel()->text().toStdString(); }
    bool readoutStartsWith(const std::string& start) const { return readout().rfind(start, 0) == 0; }
    void press(QKeySequence keys) {
        const QKeyCombination k = keys[0];
        QTest::keyClick(window.get(), k.key(), k.keyboardModifiers());
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<MainDialog> window;
    PictureView* view = nullptr;
    double ratio = 1;
};

TEST_F(WindowViewTest, ReadoutShowsPositionLinearColourLuminanceAndBytesAtOneToOneAndEightHundredPercent) {
    EXPECT_TRUE(view->isFit());
    EXPECT_EQ(viewPixelsOff(view, theDocument().sourceDisplay), 0);
    press(QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_FALSE(view->isFit());
    EXPECT_DOUBLE_EQ(view->scale(), 1.0);
    EXPECT_EQ(viewPixelsOff(view, theDocument().sourceDisplay), 0);
    hover(at(7, 5));
    // Red 1 + 7, green 0.5, blue 0.25: luminance 0.299 * 8 + 0.587 * 0.5 + 0.114 * 0.25.
    EXPECT_EQ(readout(), "7, 5   linear R 8  G 0.5  B 0.25   L 2.714   display 17 105 7");

    // 800 %: eight device pixels per picture pixel, each one sharp.
    while (view->scale() < 8.0) press(QKeySequence::ZoomIn);
    EXPECT_DOUBLE_EQ(view->scale(), 8.0);
    EXPECT_EQ(viewPixelsOff(view, theDocument().sourceDisplay), 0);
    hover(at(31, 22));
    EXPECT_EQ(readout(), "31, 22   linear R 32  G 0.5  B 0.25   L 9.89   display 41 122 7");
    EXPECT_TRUE(window->statusBar()->findChildren<QLabel*>().contains(window->readoutLabel()));
    // One device pixel to the left of pixel 31 is still 31; one past its
    // left edge is pixel 30.
    const QPointF left = at(31, 22) - QPointF(3.5 / ratio, 0);
    hover(left);
    EXPECT_TRUE(readoutStartsWith("31, 22")) << readout();
    hover(left - QPointF(1.0 / ratio, 0));
    EXPECT_TRUE(readoutStartsWith("30, 22")) << readout();

    // A result without a linear picture: the bytes only.
    window->selectResult(1);
    hover(at(31, 22));
    EXPECT_EQ(readout(), "31, 22   display 41 122 200");
    // Off the picture nothing is read.
    press(QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_TRUE(view->isFit());
    hover(QPointF(2, 2));
    EXPECT_EQ(readout(), "");
}

TEST_F(WindowViewTest, WheelZoomsAboutTheCursorAndADragPansWithTheScrollBars) {
    ByteImage big(300, 200);
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x) big.at(x, y) = ColorB{{std::uint8_t(x ^ y), std::uint8_t(y), std::uint8_t(x)}};
    theDocument().sourceDisplay = big;
    window->redraw();
    press(QKeySequence(Qt::CTRL | Qt::Key_1));
    while ((view->horizontalScrollBar()->maximum() == 0 || view->verticalScrollBar()->maximum() == 0) &&
           view->scale() < 32)
        press(QKeySequence::ZoomIn);
    ASSERT_GT(view->horizontalScrollBar()->maximum(), 0);
    ASSERT_LT(view->scale(), 32.0);
    const QPointF cursor(view->viewport()->width() / 2.0 + 0.25, view->viewport()->height() / 2.0 + 0.25);
    const PixelReadout under = view->readoutAt(cursor);
    QWheelEvent wheel(cursor, view->viewport()->mapToGlobal(cursor), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    const double before = view->scale();
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_GT(view->scale(), before);
    // The pixel under the cursor stays under it.
    EXPECT_EQ(view->readoutAt(cursor).x, under.x);
    EXPECT_EQ(view->readoutAt(cursor).y, under.y);

    const int h = view->horizontalScrollBar()->value(), v = view->verticalScrollBar()->value();
    const QPoint from = cursor.toPoint();
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view->viewport(), from + QPoint(-30, -20));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(-30, -20));
    EXPECT_EQ(view->horizontalScrollBar()->value(), h + qRound(30 * ratio));
    EXPECT_EQ(view->verticalScrollBar()->value(), v + qRound(20 * ratio));
    EXPECT_EQ(viewPixelsOff(view, big), 0);
}

TEST_F(WindowViewTest, BackslashHeldOnAnyControlShowsTheSourcePicture) {
    window->selectResult(1);  // the matte
    EXPECT_EQ(viewPixelsOff(view, theDocument().matte), 0);
    auto* tone = dynamic_cast<CToneMapDlg*>(window->tabs->pages[0]);
    window->tabs->showPageByTemplate(CToneMapDlg::kTemplateId);
    for (QWidget* focus : {static_cast<QWidget*>(tone->keySlider), static_cast<QWidget*>(view)}) {
        focus->setFocus();
        QTest::keyPress(focus, Qt::Key_Backslash);
        EXPECT_TRUE(view->showingBefore());
        EXPECT_EQ(viewPixelsOff(view, theDocument().sourceDisplay), 0);
        hover(at(3, 4));
        EXPECT_NE(readout().find("(Source Image)"), std::string::npos) << readout();
        QTest::keyRelease(focus, Qt::Key_Backslash);
        EXPECT_FALSE(view->showingBefore());
        EXPECT_EQ(viewPixelsOff(view, theDocument().matte), 0);
    }
}

TEST_F(WindowViewTest, TheViewFollowsTheDocumentAndTheStatusBarHoldsTheCommandsStrip) {
    // A picture changed in place is shown once the window repaints.
    theDocument().sourceDisplay.at(0, 0) = ColorB{{1, 2, 3}};
    view->viewport()->repaint();
    EXPECT_EQ(viewPixelsOff(view, theDocument().sourceDisplay), 0);
    // The zoom in the status bar.
    QLabel* zoom = nullptr;
    for (QLabel* l : window->statusBar()->findChildren<QLabel*>())
        if (l->text().endsWith(QStringLiteral(" %"))) zoom = l;
    ASSERT_NE(zoom, nullptr);
    press(QKeySequence(Qt::CTRL | Qt::Key_1));
    hover(at(1, 1));
    EXPECT_EQ(zoom->text(), QStringLiteral("100 %"));
    // The command strip's Cancel lives in the same status bar.
    bool cancel = false;
    for (QWidget* w : window->statusBar()->findChildren<QWidget*>())
        cancel = cancel || w->property("text").toString() == QStringLiteral("Cancel");
    EXPECT_TRUE(cancel);
}

}  // namespace
