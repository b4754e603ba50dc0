#pragma once
// A view for looking closely at an 8-bit picture: fitted as the picture
// frames draw it (centred, never enlarged, rows and columns dropped), or at
// a zoom step from 1/32 to 32 with scroll bars, the mouse wheel zooming
// about the cursor and a drag panning. Every device pixel shows the nearest
// picture pixel, so the picture stays sharp at any device pixel ratio and
// 1:1 is one picture pixel per device pixel.
//
// Keys: Ctrl++ / Ctrl+- zoom in / out, Ctrl+0 fits, Ctrl+1 shows 1:1, and
// holding backslash shows the "before" picture in place of the picture.

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <optional>
#include <vector>

#include "core/image.h"
#include "tonemap/view_geometry.h"

// The picture pixel under a point of the view.
struct PixelReadout {
    bool inside = false;  // false: no picture pixel there
    int x = 0;            // column
    int y = 0;            // row, 0 at the top
    ColorB bytes{};       // the display bytes shown: blue, green, red
    bool hasLinear = false;
    ColorF linear{};      // linear blue, green, red, where a linear picture was given
    float luminance = 0;  // of the linear colour
    bool before = false;  // the "before" picture is the one shown
};

class PictureView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit PictureView(QWidget* parent = nullptr);
    ~PictureView() override;

    // The bytes are copied; rows top down, blue, green, red. The linear
    // picture is not: it is read at each readout, and only while it has
    // the picture's size. An empty picture leaves the view blank.
    void setPicture(const ByteImage& picture, const ColorImage* linear = nullptr);
    // Shown while backslash is held, when it has the picture's size.
    void setBeforePicture(const ByteImage& picture, const ColorImage* linear = nullptr);

    bool isFit() const { return fit_; }
    // Device pixels per picture pixel across; in Fit mode the fitted scale.
    double scale() const;
    bool showingBefore() const;
    // Where the shown picture's pixels are, in device pixels of the viewport.
    ViewMapping mapping() const;

    void fitToWindow();
    void showActualSize();
    void zoomIn();
    void zoomOut();
    // One step in or out, keeping the pixel at pos (viewport coordinates) in place.
    void zoomAbout(QPointF pos, bool in);

    PixelReadout readoutAt(QPointF pos) const;
    // Shows the before picture in place of the picture while on (what
    // holding backslash does).
    void setCompare(bool on);

signals:
    // After every move of the cursor over the view, and after every change
    // that moves the picture under a resting cursor.
    void pixelUnderCursor(const PixelReadout& readout);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    struct Shown {
        ByteImage bytes;
        const ColorImage* linear = nullptr;
    };
    const Shown& shown() const;
    qreal ratio() const;
    QSize deviceViewSize() const;
    std::int64_t deviceCoordinate(qreal logical) const;
    // Ranges and page steps of the scroll bars for the current zoom; the
    // viewport may change size on the way, as the bars come and go.
    void updateScrollBars();
    void setZoom(ZoomRatio zoom, std::optional<QPointF> anchor);
    void reportCursor();

    Shown picture_;
    Shown before_;
    bool fit_ = true;
    ZoomRatio zoom_;
    bool compare_ = false;
    bool dragging_ = false;
    QPointF dragStart_;
    QPoint scrollAtDragStart_;
    int wheelRemainder_ = 0;
    std::optional<QPointF> cursor_;
    // Reused from paint to paint.
    QImage buffer_;
    std::vector<std::int32_t> columns_;
};
