#pragma once
// Controls with the behaviour the pages rely on: a trackbar that sends one
// scroll notification per move (never for a position set by the program),
// a drop-down list, and a picture frame with a black border whose owner
// draws into it while it paints.

#include <QComboBox>
#include <QPixmap>
#include <QSlider>
#include <QWidget>
#include <functional>

class Dialog;
class QPainter;

class Trackbar : public QSlider {
public:
    Trackbar(Dialog* owner, int id);
    // Without a call the range is 0 to 100.
    void setTrackRange(int minimum, int maximum, bool redraw = true);
    void setPos(int position);
    int pos() const { return value(); }
    // Called with true when the user starts moving the slider (a press, a
    // key, a wheel turn) and with false when that move is over.
    std::function<void(bool starting)> gestureHook;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void gesture(bool starting);
    bool programmatic_ = false;
    bool pressed_ = false;
};

class DropDownList : public QComboBox {
public:
    DropDownList(Dialog* owner, int id);
    void addString(const QString& text);
    void setCurSel(int index);
    int getCurSel() const { return currentIndex(); }

private:
    bool programmatic_ = false;
};

class PictureFrame : public QWidget {
public:
    PictureFrame(Dialog* owner, int id);
    int frameId() const { return id_; }
    // The painter of the paint in progress, or null outside a paint.
    QPainter* activePainter() const { return painter_; }
    int paintCount() const { return paints_; }
    // While frozen the frame paints what it showed when it was frozen.
    void freeze();
    void thaw();
    bool frozen() const { return !frozenView_.isNull(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Dialog* owner_;
    QPixmap frozenView_;
    int id_;
    QPainter* painter_ = nullptr;
    int paints_ = 0;
};
