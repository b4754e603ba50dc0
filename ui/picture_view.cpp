/*
 * Draws a picture by working out, for each device pixel of the viewport, which picture pixel lies
 * under it. That mapping is computed on demand from the fit flag, the zoom and the scroll bar
 * values, so painting, readouts and anchored zooming agree with no cached copy to invalidate.
 * Input handlers change that state or the compare flag, and a repaint and a new readout for the
 * remembered cursor follow. Scroll bar ranges have to be renewed before positions are set or
 * readouts taken, since the mapping reads the bars.
 */
#include "ui/picture_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/parallel.h"
#include "ui/picture_drawing.h"

namespace {

constexpr int kWheelStep = 120;  // one notch of an ordinary wheel

// Scroll bars count in int.
int barRange(std::int64_t range) { return int(std::min<std::int64_t>(range, std::numeric_limits<int>::max())); }

}  // namespace

PictureView::PictureView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a button is held and the readout would not
    // follow the cursor.
    viewport()->setMouseTracking(true);
    // Every paint covers the whole viewport.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    updateScrollBars();
}

PictureView::~PictureView() = default;

// Fit mode and zoom carry over to the new picture; only the scroll positions may be clamped to its
// ranges. The linear pointer is not owned, so it has to stay valid until another call replaces it.
void PictureView::setPicture(const ByteImage& picture, const ColorImage* linear) {
    picture_.bytes = picture;
    picture_.linear = linear;
    updateScrollBars();
    viewport()->update();
    reportCursor();
}

void PictureView::setBeforePicture(const ByteImage& picture, const ColorImage* linear) {
    before_.bytes = picture;
    before_.linear = linear;
    if (compare_) {
        viewport()->update();
        reportCursor();
    }
}

const PictureView::Shown& PictureView::shown() const { return showingBefore() ? before_ : picture_; }

// The sizes must match because mapping() is always built from picture_, and its columns and rows
// then index before_ as well.
bool PictureView::showingBefore() const {
    return compare_ && !before_.bytes.empty() && before_.bytes.sameSize(picture_.bytes);
}

qreal PictureView::ratio() const { return viewport()->devicePixelRatioF(); }

// Rounded to whole device pixels: 801 logical pixels at ratio 1.25 are 1001.25, giving 1001.
QSize PictureView::deviceViewSize() const {
    const qreal r = ratio();
    return QSize(qRound(viewport()->width() * r), qRound(viewport()->height() * r));
}

// Floor rather than truncation keeps points just left of or above the viewport negative: -0.2 at
// ratio 1.5 gives -1, not pixel 0.
std::int64_t PictureView::deviceCoordinate(qreal logical) const {
    return std::int64_t(std::floor(logical * ratio()));
}

ViewMapping PictureView::mapping() const {
    const ByteImage& bytes = picture_.bytes;
    if (bytes.empty()) return ViewMapping{};
    const QSize dev = deviceViewSize();
    if (fit_) return fitMapping(dev.width(), dev.height(), bytes.width, bytes.height);
    // The bar values are scroll offsets in device pixels, not logical ones.
    return ViewMapping{zoomAxis(dev.width(), bytes.width, zoom_, horizontalScrollBar()->value()),
                       zoomAxis(dev.height(), bytes.height, zoom_, verticalScrollBar()->value())};
}

// In Fit mode this is the fitted fraction, so the first zoom step starts from what is on screen. A
// numerator that is not positive gives 1.0 without dividing.
double PictureView::scale() const {
    if (!fit_) return zoom_.value();
    const AxisMapping x = mapping().x;
    return x.num > 0 ? double(x.num) / double(x.den) : 1.0;
}

// Fit mode and an empty picture get the range 0 to 0, which hides the bars and resets their
// values. Otherwise the ranges follow the viewport as measured in this round, and a round that
// leaves its size unchanged ends the loop.
void PictureView::updateScrollBars() {
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    const bool scrolls = !fit_ && !picture_.bytes.empty();
    // Showing or hiding a bar resizes the viewport, which may call for the
    // other bar; three rounds settle every case.
    for (int round = 0; round < 3; ++round) {
        const QSize dev = deviceViewSize();
        const qreal r = ratio();
        h->setRange(0, scrolls ? barRange(scrollRange(dev.width(), picture_.bytes.width, zoom_)) : 0);
        v->setRange(0, scrolls ? barRange(scrollRange(dev.height(), picture_.bytes.height, zoom_)) : 0);
        h->setPageStep(std::max(1, dev.width()));
        v->setPageStep(std::max(1, dev.height()));
        // Twenty logical pixels per arrow click: 30 device pixels at ratio 1.5.
        h->setSingleStep(std::max(1, int(20 * r)));
        v->setSingleStep(std::max(1, int(20 * r)));
        if (deviceViewSize() == dev) break;
    }
    const bool movable = h->maximum() > 0 || v->maximum() > 0;
    viewport()->setCursor(movable ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// The old mapping and view size are taken first, because they tell which picture point lies under
// the anchor before the zoom changes. Without an anchor the middle of the view is held.
void PictureView::setZoom(ZoomRatio zoom, std::optional<QPointF> anchor) {
    const ViewMapping before = mapping();
    const QSize oldView = deviceViewSize();
    const std::int64_t ax = anchor ? deviceCoordinate(anchor->x()) : oldView.width() / 2;
    const std::int64_t ay = anchor ? deviceCoordinate(anchor->y()) : oldView.height() / 2;
    fit_ = false;
    zoom_ = zoom;
    updateScrollBars();
    // Measured again since the bars may have resized the viewport. The new ranges must already be
    // in place, as setValue clamps to them.
    const QSize dev = deviceViewSize();
    horizontalScrollBar()->setValue(int(anchoredScroll(before.x, ax, dev.width(), zoom)));
    verticalScrollBar()->setValue(int(anchoredScroll(before.y, ay, dev.height(), zoom)));
    viewport()->update();
    reportCursor();
}

void PictureView::fitToWindow() {
    fit_ = true;
    updateScrollBars();
    viewport()->update();
    reportCursor();
}

void PictureView::showActualSize() { setZoom(ZoomRatio{1, 1}, std::nullopt); }
void PictureView::zoomIn() { setZoom(zoomStepAbove(scale()), std::nullopt); }
void PictureView::zoomOut() { setZoom(zoomStepBelow(scale()), std::nullopt); }
void PictureView::zoomAbout(QPointF pos, bool in) { setZoom(in ? zoomStepAbove(scale()) : zoomStepBelow(scale()), pos); }

PixelReadout PictureView::readoutAt(QPointF pos) const {
    PixelReadout r;
    const Shown& s = shown();
    const ViewMapping m = mapping();
    const std::int32_t x = m.x.pictureAt(deviceCoordinate(pos.x()));
    const std::int32_t y = m.y.pictureAt(deviceCoordinate(pos.y()));
    // A negative index on either axis means background, so the default readout goes back with
    // inside false.
    if (x < 0 || y < 0) return r;
    r.inside = true;
    r.x = x;
    r.y = y;
    r.bytes = s.bytes.at(x, y);
    r.before = showingBefore();
    // While the save worker may be rewriting the document's pictures no
    // linear value is read.
    if (s.linear && !picturesBusy() && s.linear->sameSize(s.bytes)) {
        r.hasLinear = true;
        r.linear = s.linear->at(x, y);
        r.luminance = luminanceOf(r.linear);
    }
    return r;
}

// Silent while the cursor is outside the view, where cursor_ is empty.
void PictureView::reportCursor() {
    if (cursor_) emit pixelUnderCursor(readoutAt(*cursor_));
}

void PictureView::paintEvent(QPaintEvent*) {
    const qreal r = ratio();
    const QSize dev = deviceViewSize();
    if (dev.isEmpty()) return;
    if (buffer_.size() != dev) buffer_ = QImage(dev, QImage::Format_RGB32);
    // Set at each paint, as the ratio can change while the device size stays the same; it makes
    // one buffer pixel cover one device pixel.
    buffer_.setDevicePixelRatio(r);

    const QRgb background = viewport()->palette().color(QPalette::Window).rgb();
    const ByteImage& bytes = shown().bytes;
    const ViewMapping m = mapping();
    // The picture column of every device column, once per paint.
    columns_.resize(std::size_t(dev.width()));
    for (int dx = 0; dx < dev.width(); ++dx) columns_[std::size_t(dx)] = m.x.pictureAt(dx);

    // Taken once before the rows are shared out, because bits() may detach the image. Each row
    // then writes only its own scanline and just reads the column table.
    uchar* bits = buffer_.bits();
    const qsizetype stride = buffer_.bytesPerLine();
    const std::int32_t* columns = columns_.data();
    const int width = dev.width();
    parallelRows(dev.height(), [&](std::int32_t dy) {
        auto* out = reinterpret_cast<QRgb*>(bits + qsizetype(dy) * stride);
        const std::int32_t row = m.y.pictureAt(dy);
        if (row < 0) {
            std::fill(out, out + width, background);
            return;
        }
        const ColorB* in = bytes.pixels() + std::size_t(row) * std::size_t(bytes.width);
        for (int dx = 0; dx < width; ++dx) {
            const std::int32_t c = columns[dx];
            // The picture stores blue, green, red, while qRgb takes red first.
            out[dx] = c < 0 ? background : qRgb(in[c][2], in[c][1], in[c][0]);
        }
    });

    QPainter painter(viewport());
    painter.drawImage(QPointF(0, 0), buffer_);
}

void PictureView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

// Reached whenever a bar moves, by a drag or by setZoom too; the picture shifts under a resting
// cursor, so its readout is renewed.
void PictureView::scrollContentsBy(int, int) {
    viewport()->update();
    reportCursor();
}

bool PictureView::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::Leave) {
        cursor_.reset();
        // An empty readout tells listeners that no pixel is under the cursor any more.
        emit pixelUnderCursor(PixelReadout{});
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void PictureView::wheelEvent(QWheelEvent* e) {
    const QPoint delta = e->angleDelta();
    // Fine wheels send less than a notch at a time, so the rest is kept: three deltas of 50 make
    // 150, one zoom step, with 30 left over.
    wheelRemainder_ += delta.y() != 0 ? delta.y() : delta.x();
    const QPointF at = e->position();
    // Stored before zooming, so that the readouts sent by setZoom are for this position.
    cursor_ = at;
    while (wheelRemainder_ >= kWheelStep) {
        wheelRemainder_ -= kWheelStep;
        zoomAbout(at, true);
    }
    while (wheelRemainder_ <= -kWheelStep) {
        wheelRemainder_ += kWheelStep;
        zoomAbout(at, false);
    }
    e->accept();
}

void PictureView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    dragging_ = true;
    dragStart_ = e->position();
    scrollAtDragStart_ = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0)
        viewport()->setCursor(Qt::ClosedHandCursor);
    e->accept();
}

void PictureView::mouseMoveEvent(QMouseEvent* e) {
    cursor_ = e->position();
    if (dragging_) {
        // The picture follows the cursor, device pixel for device pixel.
        const QPointF moved = e->position() - dragStart_;
        const qreal r = ratio();
        // Counted from the drag's start rather than from the last move, so rounding does not add
        // up. Starting at 200, a move of 10 logical pixels right at ratio 1.5 scrolls to 185.
        horizontalScrollBar()->setValue(scrollAtDragStart_.x() - qRound(moved.x() * r));
        verticalScrollBar()->setValue(scrollAtDragStart_.y() - qRound(moved.y() * r));
    }
    reportCursor();
    e->accept();
}

void PictureView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        updateScrollBars();  // the open hand again
    }
    e->accept();
}

void PictureView::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int key = e->key();
    if (key == Qt::Key_Backslash) {
        // Repeats of a held key are accepted but change nothing; the release handler does
        // likewise, so a repeated release cannot make the two pictures flicker.
        if (!e->isAutoRepeat()) setCompare(true);
    } else if (e->matches(QKeySequence::ZoomIn) || (ctrl && (key == Qt::Key_Plus || key == Qt::Key_Equal))) {
        zoomIn();
    } else if (e->matches(QKeySequence::ZoomOut) || (ctrl && key == Qt::Key_Minus)) {
        zoomOut();
    } else if (ctrl && key == Qt::Key_0) {
        fitToWindow();
    } else if (ctrl && key == Qt::Key_1) {
        showActualSize();
    } else {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    e->accept();
}

void PictureView::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Backslash) {
        if (!e->isAutoRepeat()) setCompare(false);
        e->accept();
        return;
    }
    QAbstractScrollArea::keyReleaseEvent(e);
}

void PictureView::focusOutEvent(QFocusEvent* e) {
    // A release that goes to another window must not leave "before" shown.
    setCompare(false);
    // With tracking on, a release that never arrives would leave later moves panning with no
    // button held.
    dragging_ = false;
    QAbstractScrollArea::focusOutEvent(e);
}

// The flag is kept even when no before picture fits; showingBefore() decides at each use, so one
// supplied while the key is held appears at once.
void PictureView::setCompare(bool on) {
    if (compare_ == on) return;
    compare_ = on;
    viewport()->update();
    reportCursor();
}
