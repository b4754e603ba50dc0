// The picture view driven as a user would: Fit as the picture frames place
// pictures, 1:1 and 800 % showing the exact bytes, zoom about the cursor by
// wheel and by keys, panning by drag and by scroll bars, the readout of the
// pixel under the cursor, and the before picture while backslash is held.
// Everything is counted in device pixels, so the same tests also run at a
// device pixel ratio of 2 (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "tonemap/display_layout.h"
#include "ui/picture_view.h"

namespace {

// Every pixel its own colour (for pictures under 199 x 199), never a grey
// like the background: red is the column, green the row.
ByteImage numbered(int w, int h, std::uint8_t salt = 0) {
    ByteImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = ColorB{{std::uint8_t((x * 3 + y * 7 + 1 + salt) & 0xff), std::uint8_t(y), std::uint8_t(x)}};
    return img;
}

ByteImage solid(int w, int h) {
    ByteImage img(w, h);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = ColorB{{60, 200, 10}};
    return img;
}

QRgb rgbOf(const ColorB& c) { return qRgb(c[2], c[1], c[0]); }

class PictureViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = std::make_unique<PictureView>();
        view->resize(400, 300);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        background = view->viewport()->palette().color(QPalette::Window).rgb();
        ratio = view->viewport()->devicePixelRatioF();
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
            ASSERT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        }
    }
    QWidget* viewport() const { return view->viewport(); }
    QImage grab() const { return viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Device pixels of the grab that are not the picture pixel the mapping
    // names there (or the background where it names none).
    int pixelsOff(const ByteImage& picture) const {
        const QImage g = grab();
        const ViewMapping m = view->mapping();
        int off = 0;
        for (int dy = 0; dy < g.height(); ++dy)
            for (int dx = 0; dx < g.width(); ++dx) {
                const int x = m.x.pictureAt(dx), y = m.y.pictureAt(dy);
                const QRgb want = x < 0 || y < 0 ? background : rgbOf(picture.at(x, y));
                if (g.pixel(dx, dy) != want) ++off;
            }
        return off;
    }
    // The logical point at the centre of device pixel (dx, dy).
    QPointF logical(std::int64_t dx, std::int64_t dy) const {
        return QPointF((double(dx) + 0.5) / ratio, (double(dy) + 0.5) / ratio);
    }
    void wheel(QPointF at, int delta) {
        QWheelEvent e(at, viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &e);
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::ControlModifier) { QTest::keyClick(view.get(), Qt::Key(k), m); }

    std::unique_ptr<PictureView> view;
    QRgb background = 0;
    qreal ratio = 1;
};

TEST_F(PictureViewTest, FitPlacesThePictureAsThePictureFramesDo) {
    struct Size { int w, h; };
    for (const Size viewSize : {Size{372, 291}, Size{300, 200}})
        for (const Size pic : {Size{640, 480}, Size{100, 50}, Size{200, 1000}, Size{150, 100}}) {
            SCOPED_TRACE(testing::Message() << pic.w << "x" << pic.h << " in " << viewSize.w << "x" << viewSize.h);
            view->resize(viewSize.w, viewSize.h);
            view->setPicture(solid(pic.w, pic.h));
            ASSERT_TRUE(view->isFit());
            const QImage g = grab();
            PicturePlacement want;
            ASSERT_TRUE(placePicture(g.width(), g.height(), pic.w, pic.h, want));
            // The bounding box of what is not background.
            int left = g.width(), top = g.height(), right = -1, bottom = -1;
            for (int y = 0; y < g.height(); ++y)
                for (int x = 0; x < g.width(); ++x)
                    if (g.pixel(x, y) != background) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            EXPECT_EQ(left, want.x0);
            EXPECT_EQ(top, want.y0);
            EXPECT_EQ(right - left + 1, want.dw);
            EXPECT_EQ(bottom - top + 1, want.dh);
            // Shrunk pictures drop rows and columns; nothing is blended.
            const ByteImage pattern = numbered(pic.w, pic.h);
            view->setPicture(pattern);
            EXPECT_EQ(pixelsOff(pattern), 0);
        }
    // Empty: blank.
    view->setPicture(ByteImage());
    const QImage g = grab();
    EXPECT_EQ(g.pixel(g.width() / 2, g.height() / 2), background);
}

TEST_F(PictureViewTest, OneToOneAndEightHundredPercentShowTheExactBytes) {
    const ByteImage picture = numbered(120, 90);
    view->setPicture(picture);
    key(Qt::Key_1);
    ASSERT_FALSE(view->isFit());
    EXPECT_EQ(view->scale(), 1.0);
    // One device pixel per picture pixel, centred.
    QImage g = grab();
    const int ox = (g.width() - 120) / 2, oy = (g.height() - 90) / 2;
    for (const QPoint p : {QPoint(0, 0), QPoint(119, 0), QPoint(0, 89), QPoint(119, 89), QPoint(57, 33)})
        EXPECT_EQ(g.pixel(ox + p.x(), oy + p.y()), rgbOf(picture.at(p.x(), p.y()))) << p.x() << "," << p.y();
    EXPECT_EQ(g.pixel(ox - 1, oy), background);
    EXPECT_EQ(pixelsOff(picture), 0);

    // 1 -> 2 -> 3 -> 4 -> 6 -> 8: 8 x 8 device pixels per picture pixel.
    for (int i = 0; i < 5; ++i) key(Qt::Key_Plus);
    EXPECT_EQ(view->scale(), 8.0);
    EXPECT_EQ(pixelsOff(picture), 0);
    g = grab();
    const ViewMapping m = view->mapping();
    const int col = m.x.pictureAt(g.width() / 2), row = m.y.pictureAt(g.height() / 2);
    ASSERT_GE(col, 0);
    ASSERT_GE(row, 0);
    const std::int64_t left = m.x.origin + 8 * col, top = m.y.origin + 8 * row;
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(g.pixel(int(left + k), int(top + 7 - k)), rgbOf(picture.at(col, row))) << k;
    }
    EXPECT_EQ(g.pixel(int(left + 8), int(top)), rgbOf(picture.at(col + 1, row)));
    EXPECT_EQ(g.pixel(int(left), int(top - 1)), rgbOf(picture.at(col, row - 1)));
}

TEST_F(PictureViewTest, WheelZoomsAboutTheCursor) {
    const ByteImage picture = numbered(180, 150);
    view->resize(160, 120);  // at 2x the picture is larger than the view at either ratio
    view->setPicture(picture);
    key(Qt::Key_1);
    wheel(QPointF(80, 60), 120);
    ASSERT_EQ(view->scale(), 2.0);
    ASSERT_GT(view->horizontalScrollBar()->maximum(), 0);
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0);
    for (const QPointF at : {QPointF(50, 40), QPointF(120, 90), QPointF(81.5, 59.5)}) {
        const PixelReadout start = view->readoutAt(at);
        ASSERT_TRUE(start.inside);
        // Up to 8x and back to 2x, a notch at a time.
        for (const int delta : {120, 120, 120, 120, -120, -120, -120, -120}) {
            wheel(at, delta);
            const PixelReadout now = view->readoutAt(at);
            EXPECT_EQ(now.x, start.x) << view->scale();
            EXPECT_EQ(now.y, start.y) << view->scale();
        }
        EXPECT_EQ(view->scale(), 2.0);
    }
    EXPECT_EQ(pixelsOff(picture), 0);
    // Half notches add up.
    wheel(QPointF(80, 60), 60);
    EXPECT_EQ(view->scale(), 2.0);
    wheel(QPointF(80, 60), 60);
    EXPECT_EQ(view->scale(), 3.0);
}

TEST_F(PictureViewTest, KeysZoomAboutTheCentreFitAndShowOneToOne) {
    const ByteImage picture = numbered(190, 160);
    view->resize(100, 80);  // smaller than the picture at either ratio
    view->setPicture(picture);
    const double fitted = view->scale();
    EXPECT_LT(fitted, 1.0);
    key(Qt::Key_Equal);  // Ctrl+= is Ctrl++ without Shift
    EXPECT_EQ(view->scale(), zoomStepAbove(fitted).value());
    key(Qt::Key_1);
    EXPECT_EQ(view->scale(), 1.0);
    key(Qt::Key_Minus);
    EXPECT_EQ(view->scale(), 2.0 / 3.0);
    key(Qt::Key_0);
    EXPECT_TRUE(view->isFit());
    EXPECT_EQ(view->scale(), fitted);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(pixelsOff(picture), 0);

    // From 2x on the picture scrolls; the pixel at the centre stays there.
    key(Qt::Key_1);
    key(Qt::Key_Plus);
    const QSize dev(qRound(viewport()->width() * ratio), qRound(viewport()->height() * ratio));
    const QPointF centre = logical(dev.width() / 2, dev.height() / 2);
    const PixelReadout start = view->readoutAt(centre);
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Plus);
        EXPECT_EQ(view->readoutAt(centre).x, start.x);
        EXPECT_EQ(view->readoutAt(centre).y, start.y);
    }
    EXPECT_EQ(view->scale(), 6.0);
}

TEST_F(PictureViewTest, DragAndScrollBarsPan) {
    const ByteImage picture = numbered(150, 120);
    view->setPicture(picture);
    key(Qt::Key_1);
    for (int i = 0; i < 5; ++i) key(Qt::Key_Plus);
    ASSERT_EQ(view->scale(), 8.0);
    QScrollBar* h = view->horizontalScrollBar();
    QScrollBar* v = view->verticalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    ASSERT_GT(v->maximum(), 0);

    // The pixel under the press follows the cursor.
    const QPoint from(150, 120), to(110, 90);
    const PixelReadout grabbed = view->readoutAt(from);
    const int h0 = h->value(), v0 = v->value();
    QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport(), to);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
    EXPECT_EQ(h->value(), h0 + qRound(40 * ratio));
    EXPECT_EQ(v->value(), v0 + qRound(30 * ratio));
    const PixelReadout dropped = view->readoutAt(to);
    EXPECT_EQ(dropped.x, grabbed.x);
    EXPECT_EQ(dropped.y, grabbed.y);
    EXPECT_EQ(pixelsOff(picture), 0);

    // Eight device pixels of scroll bar are one picture pixel at 8x.
    const PixelReadout before = view->readoutAt(to);
    h->setValue(h->value() + 24);
    v->setValue(v->value() - 8);
    const PixelReadout after = view->readoutAt(to);
    EXPECT_EQ(after.x, before.x + 3);
    EXPECT_EQ(after.y, before.y - 1);
    EXPECT_EQ(pixelsOff(picture), 0);
    // The bars stop at the picture's ends.
    h->setValue(h->maximum());
    EXPECT_EQ(view->readoutAt(logical(qRound(viewport()->width() * ratio) - 1, 0)).x, 149);
}

TEST_F(PictureViewTest, ReadoutGivesPositionLinearColourLuminanceAndBytes) {
    const ByteImage picture = numbered(120, 90);
    ColorImage linear(120, 90);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) linear.at(x, y) = ColorF{{0.5f * float(y), 2.0f, 0.25f * float(x)}};
    view->setPicture(picture, &linear);
    key(Qt::Key_1);
    key(Qt::Key_Plus);  // 2x, centred: picture 240 x 180 device pixels
    std::vector<PixelReadout> seen;
    QObject::connect(view.get(), &PictureView::pixelUnderCursor, [&](const PixelReadout& r) { seen.push_back(r); });

    const ViewMapping m = view->mapping();
    struct Known { int x, y; };
    for (const Known k : {Known{0, 0}, Known{119, 89}, Known{37, 61}}) {
        // The lower right device pixel of the picture pixel's 2 x 2 block.
        const QPointF at = logical(m.x.origin + 2 * k.x + 1, m.y.origin + 2 * k.y + 1);
        QTest::mouseMove(viewport(), at.toPoint());
        const PixelReadout r = view->readoutAt(at);
        ASSERT_TRUE(r.inside);
        EXPECT_EQ(r.x, k.x);
        EXPECT_EQ(r.y, k.y);
        EXPECT_EQ(rgbOf(r.bytes), rgbOf(picture.at(k.x, k.y)));
        ASSERT_TRUE(r.hasLinear);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(r.linear[c], linear.at(k.x, k.y)[c]) << c;
        EXPECT_EQ(r.luminance, luminanceOf(linear.at(k.x, k.y)));
        EXPECT_FALSE(r.before);
    }
    // The cursor moves were reported, the last one with its pixel.
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().inside);
    // Beside the picture and after the cursor left: nothing.
    EXPECT_FALSE(view->readoutAt(logical(m.x.origin - 1, m.y.origin)).inside);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport(), &leave);
    EXPECT_FALSE(seen.back().inside);
    // A linear picture of another size is not read.
    const ColorImage other(60, 45);
    view->setPicture(picture, &other);
    const PixelReadout r = view->readoutAt(logical(m.x.origin, m.y.origin));
    EXPECT_TRUE(r.inside);
    EXPECT_FALSE(r.hasLinear);
}

TEST_F(PictureViewTest, BackslashShowsTheBeforePictureWhileHeld) {
    const ByteImage after = numbered(120, 90);
    const ByteImage before = numbered(120, 90, 101);
    view->setPicture(after);
    view->setBeforePicture(before);
    key(Qt::Key_1);
    const QPointF at(200, 150);

    QTest::keyPress(view.get(), Qt::Key_Backslash);
    EXPECT_TRUE(view->showingBefore());
    EXPECT_EQ(pixelsOff(before), 0);
    PixelReadout r = view->readoutAt(at);
    EXPECT_TRUE(r.before);
    EXPECT_EQ(rgbOf(r.bytes), rgbOf(before.at(r.x, r.y)));
    // A repeated release of a held key is not the end of the hold.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Backslash, Qt::NoModifier, QStringLiteral("\\"), true);
    QApplication::sendEvent(view.get(), &repeat);
    EXPECT_TRUE(view->showingBefore());

    QTest::keyRelease(view.get(), Qt::Key_Backslash);
    EXPECT_FALSE(view->showingBefore());
    EXPECT_EQ(pixelsOff(after), 0);
    r = view->readoutAt(at);
    EXPECT_FALSE(r.before);
    EXPECT_EQ(rgbOf(r.bytes), rgbOf(after.at(r.x, r.y)));

    // A before picture of another size is never shown.
    view->setBeforePicture(numbered(60, 45));
    QTest::keyPress(view.get(), Qt::Key_Backslash);
    EXPECT_FALSE(view->showingBefore());
    EXPECT_EQ(pixelsOff(after), 0);
    QTest::keyRelease(view.get(), Qt::Key_Backslash);
    // Losing the focus while held ends the compare.
    view->setBeforePicture(before);
    view->setFocus();
    QTest::keyPress(view.get(), Qt::Key_Backslash);
    EXPECT_TRUE(view->showingBefore());
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(view.get(), &out);
    EXPECT_FALSE(view->showingBefore());
}

}  // namespace
