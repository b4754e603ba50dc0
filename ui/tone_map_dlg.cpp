#include "ui/tone_map_dlg.h"

#include <QLabel>
#include <QTimer>
#include <cmath>

#include "core/edit_document.h"
#include "core/edit_snapshot.h"
#include "ui/controls.h"
#include "ui/edit_history.h"
#include "ui/picture_drawing.h"
#include "ui/preview_scheduler.h"

namespace {

QString formatNumber(float v) { return QString::asprintf("%f", double(v)); }

int nearestPosition(float value, double perUnit, int first, int last) {
    const double p = std::round(double(value) * perUnit);
    if (!(p >= first)) return first;  // also not a number
    if (p > last) return last;
    return int(p);
}

}  // namespace

CToneMapDlg::CToneMapDlg() : PageDialog(kTemplateId, 368, 158) {
    preview = new PreviewScheduler([this] { renderPictures(); }, this);
}

CToneMapDlg::~CToneMapDlg() = default;

float CToneMapDlg::keyAt(int position) { return float(position * 0.01); }
float CToneMapDlg::whiteAt(int position) { return float(position * 0.1); }
int CToneMapDlg::keyPosition(float key) { return nearestPosition(key, 100.0, kKeyFirst, kKeyLast); }
int CToneMapDlg::whitePosition(float white) { return nearestPosition(white, 10.0, kWhiteFirst, kWhiteLast); }

void CToneMapDlg::buildTemplate() {
    addLabel(0, QStringLiteral("Key (a):"), {31, 24, 100, 8});
    keySlider = addTrackbar(kKeySliderId, {31, 34, 100, 15});
    keyValue = addLabel(kKeyValueId, QString(), {135, 37, 50, 8});
    addLabel(0, QStringLiteral("White (Lw):"), {31, 52, 100, 8});
    whiteSlider = addTrackbar(kWhiteSliderId, {31, 62, 100, 15});
    whiteValue = addLabel(kWhiteValueId, QString(), {135, 65, 50, 8});
    addButton(kApplyId, QStringLiteral("Apply"), {39, 95, 50, 14});
    addButton(kDefaultId, QStringLiteral("Default"), {95, 95, 50, 14});
    keySlider->setToolTip(QStringLiteral("Key of the tone mapping, how bright the shown pictures are (TM_A): 0.01 to 1.00"));
    whiteSlider->setToolTip(
        QStringLiteral("White of the tone mapping, the luminance shown as white (TM_LW): 0.5 to 20.0"));
    keyValue->setToolTip(QStringLiteral("The value of the slider on its left"));
    whiteValue->setToolTip(QStringLiteral("The value of the slider on its left"));
    control(kApplyId)->setToolTip(QStringLiteral("Show every picture with the key and white of the sliders"));
    control(kDefaultId)->setToolTip(QStringLiteral("Put the key back to 0.36 and the white to 3.0"));
}

bool CToneMapDlg::onInitDialog() {
    keySlider->setTrackRange(kKeyFirst, kKeyLast);
    whiteSlider->setTrackRange(kWhiteFirst, kWhiteLast);
    const auto parts = [] { return displaysParts(theDocument()); };
    recordSliderSteps(keySlider, QStringLiteral("Key (a)"), parts);
    recordSliderSteps(whiteSlider, QStringLiteral("White (Lw)"), parts);
    reloadControls();
    return true;
}

void CToneMapDlg::reloadControls() {
    const EditDocument& doc = theDocument();
    keySlider->setPos(keyPosition(doc.TM_A));
    whiteSlider->setPos(whitePosition(doc.TM_LW));
    writeValueTexts();
}

void CToneMapDlg::writeValueTexts() {
    const EditDocument& doc = theDocument();
    setControlText(kKeyValueId, formatNumber(doc.TM_A));
    setControlText(kWhiteValueId, formatNumber(doc.TM_LW));
}

void CToneMapDlg::onHScroll(int id) {
    EditDocument& doc = theDocument();
    if (id == kKeySliderId) doc.TM_A = keyAt(keySlider->pos());
    else if (id == kWhiteSliderId) doc.TM_LW = whiteAt(whiteSlider->pos());
    else return;
    writeValueTexts();
    preview->request();
}

void CToneMapDlg::onCommand(int id) {
    switch (id) {
        case kApplyId: {
            EditStepScope step(QStringLiteral("Tone mapping Apply"), displaysParts(theDocument()));
            preview->request();
            preview->flush();
            break;
        }
        case kDefaultId: {
            EditStepScope step(QStringLiteral("Tone mapping Default"), displaysParts(theDocument()));
            EditDocument& doc = theDocument();
            doc.TM_A = kDefaultToneKey;
            doc.TM_LW = kDefaultToneWhite;
            reloadControls();
            preview->request();
            preview->flush();
            break;
        }
        default: break;  // a page: Enter and Escape belong to the main window
    }
}

void CToneMapDlg::renderPictures() {
    // A move queued just before a save started waits for the save: the
    // worker is rewriting the document's pictures.
    if (picturesBusy()) {
        QTimer::singleShot(100, this, [this] { preview->request(); });
        return;
    }
    theDocument().renderDisplays();
    // The main window's picture and the pages' pictures all may have changed.
    window()->update();
}
