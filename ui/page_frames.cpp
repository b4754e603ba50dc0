/*
 * Converts the template rectangle to pixels, then clamps width and height between zero and the
 * space left, so a tiny page gives an empty frame.
 */
#include "ui/page_frames.h"

#include <algorithm>

void fitFrameToPage(Dialog& page, int frameId, const DlgRect& templateRect) {
    QWidget* frame = page.control(frameId);
    if (!frame) return;
    const QRect r = page.toPixels(templateRect);
    const QSize margin = page.baseUnits().toPixels(7, 7);
    const int w = std::clamp(page.width() - margin.width() - r.x(), 0, r.width());
    const int h = std::clamp(page.height() - margin.height() - r.y(), 0, r.height());
    frame->setGeometry(r.x(), r.y(), w, h);
}
