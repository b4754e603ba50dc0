/*
 * Draws the application icon in code at 16, 32 and 48 pixels, each size painted afresh rather than
 * scaled from another.
 */
#include "ui/app_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>

namespace {

QPixmap sphere(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred up and left of the middle, at (11.2, 9.6) for 32 pixels, which places the highlight
    // off centre.
    QRadialGradient g(size * 0.35, size * 0.3, size * 0.7);
    g.setColorAt(0.0, QColor(255, 255, 255));
    g.setColorAt(0.15, QColor(230, 170, 90));
    g.setColorAt(0.8, QColor(120, 60, 20));
    g.setColorAt(1.0, QColor(40, 20, 10));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return pixmap;
}

}  // namespace

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addPixmap(sphere(size));
    return icon;
}
