/*
 * Gives pages a slider, a drop-down list and a picture frame that report to their owning Dialog by
 * control id. The slider and the list raise a flag around changes made by the program, because Qt
 * emits the change signal inside the setter, and the signal handler stays silent while the flag is
 * up. The frame calls its owner back to draw, lending it a painter for the length of that call, or
 * shows a stored picture while frozen.
 */
#include "ui/controls.h"

#include <QPainter>

#include "ui/dialog.h"

Trackbar::Trackbar(Dialog* owner, int id) : QSlider(Qt::Horizontal) {
    setRange(0, 100);
    setTickPosition(QSlider::TicksBelow);
    QObject::connect(this, &QSlider::valueChanged, this, [this, owner, id](int) {
        if (!programmatic_) owner->onHScroll(id);
    });
}

void Trackbar::setTrackRange(int minimum, int maximum, bool redraw) {
    // A new range can clamp the current value and so emit valueChanged, which must not look like a
    // user's move.
    programmatic_ = true;
    setRange(minimum, maximum);
    programmatic_ = false;
    if (redraw) update();
}

void Trackbar::setPos(int position) {
    programmatic_ = true;
    setValue(position);
    programmatic_ = false;
    update();
}

void Trackbar::gesture(bool starting) {
    if (gestureHook) gestureHook(starting);
}

void Trackbar::mousePressEvent(QMouseEvent* e) {
    if (!pressed_) {
        pressed_ = true;
        gesture(true);
    }
    QSlider::mousePressEvent(e);
}

void Trackbar::mouseReleaseEvent(QMouseEvent* e) {
    // The base class goes first so that a last value change still falls inside the gesture.
    QSlider::mouseReleaseEvent(e);
    if (pressed_) {
        pressed_ = false;
        gesture(false);
    }
}

void Trackbar::keyPressEvent(QKeyEvent* e) {
    gesture(true);
    QSlider::keyPressEvent(e);
    gesture(false);
}

void Trackbar::wheelEvent(QWheelEvent* e) {
    gesture(true);
    QSlider::wheelEvent(e);
    gesture(false);
}

DropDownList::DropDownList(Dialog* owner, int id) {
    setMaxVisibleItems(12);
    QObject::connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, owner, id](int) {
        if (!programmatic_) owner->onSelChange(id);
    });
}

void DropDownList::addString(const QString& text) {
    // The first item added to an empty list becomes the current one, which would otherwise notify
    // the owner.
    programmatic_ = true;
    addItem(text);
    programmatic_ = false;
}

void DropDownList::setCurSel(int index) {
    programmatic_ = true;
    setCurrentIndex(index);
    programmatic_ = false;
}

PictureFrame::PictureFrame(Dialog* owner, int id) : owner_(owner), id_(id) {}

void PictureFrame::freeze() {
    // grab() renders through paintEvent, which would just copy an old frozen picture if one were
    // still set.
    frozenView_ = QPixmap();
    frozenView_ = grab();
}

void PictureFrame::thaw() {
    frozenView_ = QPixmap();
    update();
}

void PictureFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!frozenView_.isNull()) {
        ++paints_;
        painter.drawPixmap(0, 0, frozenView_);
        return;
    }
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, width() - 1, height() - 1);
    ++paints_;
    painter_ = &painter;
    owner_->onPaintFrame(id_);
    painter_ = nullptr;
}
