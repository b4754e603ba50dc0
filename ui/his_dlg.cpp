/*
 * Lets the user pick a luminance level on the object's histogram. onInitDialog() makes the
 * histogram if it is missing and starts at the automatic threshold; after that each slider move
 * sets sliderBin, from which the level text, the red column and the mask preview are worked out.
 * sliderBin is the state everything depends on, also selectedValue(), so it must be set before the
 * others are refreshed. The marker is drawn on a copy of the chart, which leaves the document's
 * own chart unmarked.
 */
#include "ui/his_dlg.h"

#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "core/edit_document.h"
#include "ui/controls.h"
#include "ui/picture_drawing.h"

namespace {

// Three slider positions make one bin, so the last position, 212, stands for bin 70.67.
constexpr float kOneThird = 0.33333334f;

// Always six decimals: 0.05 becomes "0.050000", and a level under 0.0000005 reads as zero.
QString formatNumber(double v) { return QString::asprintf("%f", v); }

}  // namespace

CHisDlg::CHisDlg(QWidget* parent)
    : Dialog(kTemplateId, 455, 178, QStringLiteral("Dialog"), templateFont(QStringLiteral("MS Sans Serif"), 9),
             parent) {}

void CHisDlg::buildTemplate() {
    addFrame(1059, {7, 7, 222, 112});
    addFrame(1069, {236, 7, 212, 140});
    slider = addTrackbar(1060, {7, 123, 222, 15});
    addLabel(1062, QStringLiteral("Lowest Value"), {7, 140, 80, 8});
    addLabel(1063, QStringLiteral("Highest Value"), {149, 140, 80, 8}, Qt::AlignRight);
    addLabel(0, QStringLiteral("Value:"), {7, 157, 26, 8});
    valueLabel = addLabel(1064, QStringLiteral("Static"), {35, 157, 90, 8});
    addButton(kIdOk, QStringLiteral("OK"), {340, 157, 50, 14}, true);
    addButton(kIdCancel, QStringLiteral("Cancel"), {398, 157, 50, 14});
    control(1059)->setToolTip(QStringLiteral("The luminance histogram of the object, the picked level marked"));
    control(1069)->setToolTip(QStringLiteral("The highlights at the picked level, in white"));
    slider->setToolTip(QStringLiteral("The level to pick: from the lowest to the highest value written below it"));
    control(kIdOk)->setToolTip(QStringLiteral("Take the picked level"));
    control(kIdCancel)->setToolTip(QStringLiteral("Close without picking a level"));
}

// Bins may be fractions, which gives levels between two bins. With logLow -1 and logStep 0.0625,
// bin 32 gives 10^(-1 + 2) = 10.
float CHisDlg::levelAt(float bin) {
    const EditDocument& doc = theDocument();
    return float(std::pow(10.0, double(doc.logLow) + double(bin) * double(doc.logStep)));
}

bool CHisDlg::onInitDialog() {
    EditDocument& doc = theDocument();
    // This can still leave no histogram, so the flag is tested again before its figures are used.
    if (!doc.histogramReady) doc.computeHistogram();

    slider->setTrackRange(0, kLastPosition);
    sliderBin = 0.0f;
    // Without a histogram (nothing to analyse) the slider starts at the
    // lowest level rather than at a position made of undefined figures.
    if (doc.histogramReady && !(doc.autoThreshold < 0.001f) && doc.logStep > 0.0f) {
        // The inverse of levelAt(): a threshold of 10 with logLow -1 and logStep 0.0625 gives (1 +
        // 1) / 0.0625 = bin 32, slider position 96. The tests above keep the logarithm and the
        // division defined.
        const float bin = float((double(float(std::log10(double(doc.autoThreshold)))) - double(doc.logLow)) /
                                double(doc.logStep));
        // A bin that is not finite leaves the slider at 0; others are held between 0 and the last
        // position's bin.
        if (std::isfinite(bin)) sliderBin = std::fmin(std::fmax(bin, 0.0f), float(kLastPosition) * kOneThird);
    }
    slider->setPos(int(std::trunc(sliderBin * 3.0f)));

    setControlText(1062, formatNumber(std::pow(10.0, double(doc.logLow))));
    setControlText(1063, formatNumber(doc.maxLuminance));

    doc.buildHighlightMask(levelAt(sliderBin), maskPreview);
    refreshMarker();
    return true;
}

void CHisDlg::refreshMarker() {
    // After a new picture or matte the chart still holds the previous
    // object's histogram until it is computed again: that one is not shown.
    const EditDocument& doc = theDocument();
    // A fresh copy each time also removes the red line of the previous position.
    if (doc.histogramReady) histogramCopy = doc.histogramPicture;
    else histogramCopy.clear();
    if (histogramCopy.empty()) return;
    int column = int(std::trunc(sliderBin * 3.0f));
    // The chart's width decides the last column: in a chart 200 wide, position 212 marks column
    // 199.
    if (column > histogramCopy.width - 1) column = histogramCopy.width - 1;
    if (column < 0) column = 0;
    for (std::int32_t y = 0; y < histogramCopy.height; ++y) {
        ColorB& p = histogramCopy.at(column, y);
        p[0] = 0;
        p[1] = 0;
        p[2] = 255;
    }
}

void CHisDlg::onHScroll(int id) {
    (void)id;
    // The bin comes first because refreshMarker() reads it; drawing comes last, when both pictures
    // are new.
    sliderBin = float(slider->pos()) * kOneThird;
    const float level = levelAt(sliderBin);
    setControlText(1064, formatNumber(level));
    refreshMarker();
    theDocument().buildHighlightMask(level, maskPreview);
    drawPictures();
}

void CHisDlg::drawPictures() {
    drawPicture(controlAs<PictureFrame>(1059), histogramCopy, histogramCache, false);
    drawPicture(controlAs<PictureFrame>(1069), maskPreview, maskCache, true);
}

void CHisDlg::onPaintFrame(int frameId) {
    // The chart's row 0 is its baseline: drawn unflipped so the bars rise.
    if (frameId == 1059) drawPicture(controlAs<PictureFrame>(1059), histogramCopy, histogramCache, false);
    else if (frameId == 1069) drawPicture(controlAs<PictureFrame>(1069), maskPreview, maskCache, true);
}
