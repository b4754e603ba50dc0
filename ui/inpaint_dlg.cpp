/*
 * Sets the blur value G_VALUE with a slider and fills the object region of the background on
 * demand. A slider move only stores the value; the button opens a history step, takes a backup and
 * hands the work to runCommand(). The completion callback then keeps or restores the document,
 * closes the step and redraws, so each step begun in onCommand() relies on that callback to end
 * it.
 */
#include "ui/inpaint_dlg.h"

#include <QLabel>
#include <cmath>

#include <memory>

#include "core/edit_document.h"
#include "core/edit_snapshot.h"
#include "core/stage_backup.h"
#include "ui/command_runner.h"
#include "ui/controls.h"
#include "ui/edit_history.h"
#include "ui/parameter_sliders.h"
#include "ui/picture_drawing.h"

CInpaintDlg::CInpaintDlg() : PageDialog(kTemplateId, 368, 158) {}

void CInpaintDlg::buildTemplate() {
    // Everything sits inside the tab strip's pane, which is smaller than
    // the page's template.
    addFrame(1038, {3, 3, 180, 128});
    addLabel(0, QStringLiteral("Gaussian Variance:"), {193, 20, 70, 8});
    valueLabel = addLabel(1052, QStringLiteral("value"), {193, 31, 70, 8});
    slider = addTrackbar(1053, {189, 44, 126, 15});
    addButton(1039, QStringLiteral("Inpaint"), {227, 70, 50, 14});
    control(1038)->setToolTip(QStringLiteral("The background with the object region filled in"));
    valueLabel->setToolTip(QStringLiteral("The value of the slider below"));
    slider->setToolTip(QStringLiteral("Standard deviation of the blur the fill is made with (G_VALUE): 1.1 to 101.0"));
    control(1039)->setToolTip(QStringLiteral("Fill the object region from the background around it"));
}

float CInpaintDlg::gValueAt(int position) { return sliderOf("G_VALUE").valueAt(position); }

// The inverse of gValueAt, so that the slider and the label agree.
int CInpaintDlg::positionOf(float gValue) { return sliderOf("G_VALUE").positionOf(gValue); }

bool CInpaintDlg::onInitDialog() {
    // The range comes first, since reloadControls() places the slider on it.
    setSliderRange(slider, "G_VALUE");
    recordSliderSteps(slider, QStringLiteral("Gaussian Variance"), nullptr);
    reloadControls();
    return true;
}

void CInpaintDlg::reloadControls() {
    const float g = theDocument().G_VALUE;
    setControlText(1052, valueText("G_VALUE", g));
    slider->setPos(positionOf(g));
    redraw();
}

// Nothing is filled here: the picture keeps its old blur until Inpaint is pressed.
void CInpaintDlg::onHScroll(int id) {
    if (id != 1053) return;
    EditDocument& doc = theDocument();
    doc.G_VALUE = gValueAt(slider->pos());
    setControlText(1052, valueText("G_VALUE", doc.G_VALUE));
}

void CInpaintDlg::onCommand(int id) {
    // Other ids are dropped and not passed to the base class, so Enter and Escape do nothing to
    // the page.
    if (id != 1039) return;
    EditDocument& doc = theDocument();
    beginMovingEditStep(QStringLiteral("Inpaint"), inpaintParts());
    // Taken before the work changes anything, and shared so that the completion callback still
    // owns it after this handler has returned.
    auto backup = std::make_shared<StageBackup>(StageBackup::beforeInpaint(doc));
    runCommand(
        QStringLiteral("Inpaint"),
        [&doc] {
            // A failed fill ends the work here, before any lights are drawn from it.
            if (!doc.inpaint()) return false;
            // Lights are drawn only from a fill of the picture now loaded,
            // from a new seed that a saved project keeps.
            stopIfCancelled();
            doc.brdfModel.sampleNewLights(doc.mirrorFill);
            return true;
        },
        [this, &doc, backup](CommandRunner::Outcome outcome) {
            // The order matters: the document is put back first, then the step is closed, kept
            // only for a finished run, and the redraw shows the final state.
            restoreUnlessFinished(*backup, doc, outcome);
            endEditStep(outcome == CommandRunner::Outcome::Finished);
            redraw();
        });
}

void CInpaintDlg::onPaintFrame(int frameId) {
    if (frameId != 1038) return;
    const ByteImage& shown = theDocument().inpaintedDisplay;
    // With no filled picture yet, the size is zero and nothing is drawn.
    if (shown.width != 0 && shown.height != 0) drawPicture(controlAs<PictureFrame>(1038), shown, drawCache, true);
}
