#include "ui/tone_map_dlg.h"

#include <QLabel>
#include <QTimer>
#include <cmath>

#include "core/edit_document.h"
#include "core/stage_backup.h"
#include "ui/command_runner.h"
#include "ui/controls.h"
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
    reloadControls();
    return true;
}

void CToneMapDlg::reloadControls() {
    if (!rendering_) {
        heldKey_.reset();
        heldWhite_.reset();
    }
    keySlider->setPos(keyPosition(shownKey()));
    whiteSlider->setPos(whitePosition(shownWhite()));
    writeValueTexts();
}

float CToneMapDlg::shownKey() const { return heldKey_.value_or(theDocument().TM_A); }
float CToneMapDlg::shownWhite() const { return heldWhite_.value_or(theDocument().TM_LW); }

void CToneMapDlg::writeValueTexts() {
    setControlText(kKeyValueId, formatNumber(shownKey()));
    setControlText(kWhiteValueId, formatNumber(shownWhite()));
}

void CToneMapDlg::storeTone(std::optional<float> key, std::optional<float> white) {
    if (rendering_) {
        if (key) heldKey_ = key;
        if (white) heldWhite_ = white;
    } else {
        EditDocument& doc = theDocument();
        if (key) doc.TM_A = *key;
        if (white) doc.TM_LW = *white;
    }
    writeValueTexts();
}

void CToneMapDlg::onHScroll(int id) {
    if (id == kKeySliderId) storeTone(keyAt(keySlider->pos()), std::nullopt);
    else if (id == kWhiteSliderId) storeTone(std::nullopt, whiteAt(whiteSlider->pos()));
    else return;
    preview->request();
}

void CToneMapDlg::onCommand(int id) {
    switch (id) {
        case kApplyId:
            preview->request();
            preview->flush();
            break;
        case kDefaultId:
            storeTone(kDefaultToneKey, kDefaultToneWhite);
            keySlider->setPos(keyPosition(shownKey()));
            whiteSlider->setPos(whitePosition(shownWhite()));
            preview->request();
            preview->flush();
            break;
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
    EditDocument& doc = theDocument();
    const unsigned shown = doc.shownResults();
    if (shown == 0) return;
    auto backup = std::make_shared<StageBackup>(StageBackup::beforeDisplays(doc, shown));
    rendering_ = true;
    runCommand(
        QStringLiteral("Tone Mapping"),
        [&doc, shown, backup] {
            // A stage that refuses keeps the picture it had.
            backup->restoreRefused(doc, doc.renderDisplays(shown));
            return true;
        },
        [this, &doc, backup](CommandRunner::Outcome outcome) {
            restoreUnlessFinished(*backup, doc, outcome);
            rendering_ = false;
            // Values set meanwhile asked for another rendering already.
            storeTone(heldKey_, heldWhite_);
            heldKey_.reset();
            heldWhite_.reset();
            // The main window's picture and the pages' pictures all may have changed.
            window()->update();
        },
        this);
}
