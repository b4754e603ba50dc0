/*
 * Turns the key and white sliders into document values and redraws the document's result pictures
 * with them as a command. A slider move goes through storeTone, which picks the destination, and
 * then asks the scheduler for a render, which ends in renderPictures. While that render runs,
 * rendering_ diverts new values into heldKey_ and heldWhite_, because the worker is using the
 * document, and the completion callback moves them across. Sliders and value texts read shownKey
 * and shownWhite, so a held value is shown ahead of the stored one.
 */
#include "ui/tone_map_dlg.h"

#include <QLabel>
#include <QTimer>
#include <cmath>

#include "core/edit_document.h"
#include "core/edit_snapshot.h"
#include "core/stage_backup.h"
#include "ui/command_runner.h"
#include "ui/controls.h"
#include "ui/edit_history.h"
#include "ui/parameter_sliders.h"
#include "ui/picture_drawing.h"
#include "ui/preview_scheduler.h"

CToneMapDlg::CToneMapDlg() : PageDialog(kTemplateId, 368, 158) {
    preview = new PreviewScheduler([this] { renderPictures(); }, this);
}

CToneMapDlg::~CToneMapDlg() = default;

float CToneMapDlg::keyAt(int position) { return sliderOf("TM_A").valueAt(position); }
float CToneMapDlg::whiteAt(int position) { return sliderOf("TM_LW").valueAt(position); }
int CToneMapDlg::keyPosition(float key) { return sliderOf("TM_A").positionOf(key); }
int CToneMapDlg::whitePosition(float white) { return sliderOf("TM_LW").positionOf(white); }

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
    setSliderRange(keySlider, "TM_A");
    setSliderRange(whiteSlider, "TM_LW");
    // Passed as a function, so the parts can be worked out from the document as it is when a step
    // is recorded.
    const auto parts = [] { return displaysParts(theDocument()); };
    recordSliderSteps(keySlider, QStringLiteral("Key (a)"), parts);
    recordSliderSteps(whiteSlider, QStringLiteral("White (Lw)"), parts);
    reloadControls();
    return true;
}

void CToneMapDlg::reloadControls() {
    // Outside a render the document decides, so held values are dropped. During one they are the
    // user's latest choice and must survive the reload, or the completion callback would have
    // nothing to store.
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
    setControlText(kKeyValueId, valueText("TM_A", shownKey()));
    setControlText(kWhiteValueId, valueText("TM_LW", shownWhite()));
}

// An empty argument leaves that value alone, so moving one slider does not touch the other. If the
// key becomes 0.5 during a render, heldKey_ takes it and doc.TM_A keeps its old value until the
// render ends; otherwise doc.TM_A changes at once.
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
        case kApplyId: {
            EditStepScope step(QStringLiteral("Tone mapping Apply"), displaysParts(theDocument()));
            // Nothing is stored here, because each slider move has already put its value in the
            // document or in the held fields.
            preview->request();
            preview->flush();
            break;
        }
        case kDefaultId: {
            EditStepScope step(QStringLiteral("Tone mapping Default"), displaysParts(theDocument()));
            // Comes before the sliders are placed, since their positions are read back through
            // shownKey and shownWhite, which also find the defaults when a running render has them
            // held.
            storeTone(kDefaultToneKey, kDefaultToneWhite);
            keySlider->setPos(keyPosition(shownKey()));
            whiteSlider->setPos(whitePosition(shownWhite()));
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
        // Goes back through the scheduler, so the retry can merge with newer moves. With the page
        // as context, the timer does not fire once the page is destroyed.
        QTimer::singleShot(100, this, [this] { preview->request(); });
        return;
    }
    EditDocument& doc = theDocument();
    const unsigned shown = doc.shownResults();
    // Leaves before rendering_ is set, so later moves still go straight to the document.
    if (shown == 0) return;
    // Taken before the worker changes any picture, and shared because both the worker and the
    // completion callback use it.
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
            // Must be cleared before storeTone, which would otherwise put the values back into the
            // held fields, where the resets below would lose them.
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
