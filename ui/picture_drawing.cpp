#include "ui/picture_drawing.h"

#include <QImage>
#include <QPainter>
#include <atomic>

#include "ui/controls.h"

namespace {
std::atomic<bool> busyFlag{false};
}

void setPicturesBusy(bool busy) { busyFlag.store(busy); }
bool picturesBusy() { return busyFlag.load(); }

bool drawPicture(PictureFrame* frame, const ByteImage& picture, DrawCache& cache, bool flip) {
    // The busy test comes first: during a save even the picture's size may be
    // changing under the worker.
    if (!frame || picturesBusy() || picture.empty()) return false;
    QPainter* painter = frame->activePainter();
    if (!painter) {
        frame->repaint();
        return true;
    }

    PicturePlacement place;
    if (!placePicture(frame->width(), frame->height(), picture.width, picture.height, place)) return false;
    if (place.dw <= 0 || place.dh <= 0) return false;
    const std::uint8_t* rows = paddedRows(cache, picture);
    if (!rows) return false;
    // The rows are bottom-up: memory row 0 belongs at the bottom edge of
    // the destination, unless a negative height mirrors it to the top.
    const QImage bitmap(rows, picture.width, picture.height, int(rowStride(picture.width)), QImage::Format_BGR888);
    const StretchRect dest = stretchDestination(place, flip);
    const QRectF source(0, 0, picture.width, picture.height);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (dest.height < 0) {
        painter->drawImage(QRectF(dest.left, dest.top + dest.height, dest.width, -dest.height), bitmap, source);
    } else {
        painter->translate(dest.left, dest.top + dest.height);
        painter->scale(1.0, -1.0);
        painter->drawImage(QRectF(0, 0, dest.width, dest.height), bitmap, source);
    }
    painter->restore();
    return true;
}
