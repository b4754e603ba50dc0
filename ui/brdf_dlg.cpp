/*
 * Lets the user set reflectance parameters and colour gains, renders the object with them and
 * paints the result. buildTemplate creates the sliders, so it must run before onInitDialog or
 * reloadControls positions them. Moving a slider changes only the value texts; applyBrdf reads the
 * positions, writes the document's model and starts the render as a command. Its finishing
 * function closes the edit step and puts the earlier state back unless the command finished.
 */
#include "ui/brdf_dlg.h"

#include <QPushButton>
#include <cmath>
#include <memory>

#include "core/edit_document.h"
#include "core/edit_snapshot.h"
#include "core/stage_backup.h"
#include "ui/command_runner.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "ui/edit_history.h"
#include "ui/page_frames.h"
#include "ui/parameter_sliders.h"
#include "ui/picture_drawing.h"

CBrdfDlg::CBrdfDlg() : PageDialog(kTemplateId, 367, 157) {}

void CBrdfDlg::buildTemplate() {
    // The controls stay within the part of the page the tab strip shows.
    addGroupBox(0, QStringLiteral("Parameters"), {7, 7, 154, 132});
    // Each slider is shortened to leave room for its value on its right.
    addLabel(0, QStringLiteral("View Distance:"), {13, 22, 52, 8});
    viewDistanceSlider = addTrackbar(kViewDistanceId, {66, 19, 54, 15});
    addLabel(kViewDistanceValueId, QString(), {121, 22, 38, 8});
    addLabel(0, QStringLiteral("Rho S:"), {13, 44, 52, 8});
    rhoSSlider = addTrackbar(kRhoSId, {66, 41, 54, 15});
    addLabel(kRhoSValueId, QString(), {121, 44, 38, 8});
    addLabel(0, QStringLiteral("Rho D:"), {13, 66, 52, 8});
    rhoDSlider = addTrackbar(kRhoDId, {66, 63, 54, 15});
    addLabel(kRhoDValueId, QString(), {121, 66, 38, 8});
    addLabel(0, QStringLiteral("RMS:"), {13, 88, 52, 8});
    rmsSlider = addTrackbar(kRmsId, {66, 85, 54, 15});
    addLabel(kRmsValueId, QString(), {121, 88, 38, 8});
    addButton(kSetColorId, QStringLiteral("Set Color"), {20, 114, 55, 16}, true);
    addButton(kApplyId, QStringLiteral("Apply"), {94, 114, 55, 16}, true);
    addFrame(kFrameId, kFrameRect);

    viewDistanceSlider->setToolTip(
        QStringLiteral("Distance of the eye from the picture, in pixels, for the new reflectance: 300 to 1300"));
    rhoSSlider->setToolTip(QStringLiteral("Specular reflectance of the Ward model (BRDF_RHOS): 0.000 to 1.000"));
    rhoDSlider->setToolTip(QStringLiteral("Diffuse reflectance of the Ward model (BRDF_RHOD): 0.000 to 1.000"));
    rmsSlider->setToolTip(
        QStringLiteral("Surface roughness, the RMS slope of the Ward model (BRDF_RMS): 0.0002 to 0.2000"));
    for (int id : {kViewDistanceValueId, kRhoSValueId, kRhoDValueId, kRmsValueId})
        control(id)->setToolTip(QStringLiteral("The value of the slider on its left"));
    control(kSetColorId)->setToolTip(
        QStringLiteral("Choose the diffuse colour (BRDF_GAIN_R, _G, _B: 0 to 1 each), then render"));
    control(kApplyId)->setToolTip(QStringLiteral("Render the object with the reflectance of the sliders"));
    control(kFrameId)->setToolTip(QStringLiteral("The object rendered with the new reflectance"));
}

// Sets the page's own starting values and leaves the document's model alone; the model is written
// in applyBrdf, and reloadControls replaces these values with the document's.
bool CBrdfDlg::onInitDialog() {
    rhoD = 0.29f;
    rhoS = 0.083f;
    rms = 0.082f;
    viewDistance = 600.0f;
    setSliderRange(viewDistanceSlider, "VIEW_DISTANCE");
    setSliderRange(rhoDSlider, "BRDF_RHOD");
    setSliderRange(rhoSSlider, "BRDF_RHOS");
    setSliderRange(rmsSlider, "BRDF_RMS");
    // The products are formed from the single-precision values in double:
    // 0.29f * 1000 is 289.99999..., so Rho D starts at 289 and Rho S at 82.
    viewDistanceSlider->setPos(int(double(viewDistance) - 300.0));
    rhoDSlider->setPos(int(double(rhoD) * 1000.0));
    rhoSSlider->setPos(int(double(rhoS) * 1000.0));
    rmsSlider->setPos(int(double(rms) * 5000.0));
    gainColor = {1.0f, 1.0f, 1.0f};
    // No slider has moved here; the call fills the four value texts from the starting positions.
    onHScroll(0);
    return true;
}

// All four arguments are floats, so a swapped pair still compiles: specular comes before diffuse
// here, whereas setReflectance takes rhoD first.
void CBrdfDlg::writeValueTexts(float distance, float specular, float diffuse, float roughness) {
    setControlText(kViewDistanceValueId, valueText("VIEW_DISTANCE", distance));
    setControlText(kRhoSValueId, valueText("BRDF_RHOS", specular));
    setControlText(kRhoDValueId, valueText("BRDF_RHOD", diffuse));
    setControlText(kRmsValueId, valueText("BRDF_RMS", roughness));
}

// Rewrites all four texts whichever slider moved, which is why the id is not needed and
// onInitDialog can pass 0.
void CBrdfDlg::onHScroll(int id) {
    (void)id;
    // The values Apply would hand to the reflectance model.
    writeValueTexts(sliderOf("VIEW_DISTANCE").valueAt(viewDistanceSlider->pos()),
                    sliderOf("BRDF_RHOS").valueAt(rhoSSlider->pos()), sliderOf("BRDF_RHOD").valueAt(rhoDSlider->pos()),
                    sliderOf("BRDF_RMS").valueAt(rmsSlider->pos()));
}

// The reflectance members keep the document's exact values only until applyBrdf, which reads them
// anew from the slider positions. A value between two positions therefore changes to that of the
// nearest position on Apply, even if no slider was moved.
void CBrdfDlg::reloadControls() {
    const BrdfModel& m = theDocument().brdfModel;
    rhoD = m.BRDF_RHOD;
    rhoS = m.BRDF_RHOS;
    rms = m.BRDF_RMS;
    viewDistance = m.VIEW_DISTANCE;
    // The nearest position, so that Apply gives the document's value back.
    viewDistanceSlider->setPos(sliderOf("VIEW_DISTANCE").positionOf(viewDistance));
    rhoDSlider->setPos(sliderOf("BRDF_RHOD").positionOf(rhoD));
    rhoSSlider->setPos(sliderOf("BRDF_RHOS").positionOf(rhoS));
    rmsSlider->setPos(sliderOf("BRDF_RMS").positionOf(rms));
    // The gains have no slider; they change only here, in onInitDialog and in setColor, and
    // applyBrdf passes them on as they are.
    gainColor = {m.BRDF_GAIN_R, m.BRDF_GAIN_G, m.BRDF_GAIN_B};
    // The document's own values, also where they fall between two positions.
    writeValueTexts(sliderOf("VIEW_DISTANCE").valueAt(viewDistanceSlider->pos()), rhoS, rhoD, rms);
    redraw();
}

void CBrdfDlg::resizeEvent(QResizeEvent* e) {
    PageDialog::resizeEvent(e);
    fitFrameToPage(*this, kFrameId, kFrameRect);
}

void CBrdfDlg::onCommand(int id) {
    switch (id) {
        case kApplyId: applyBrdf(QStringLiteral("BRDF Apply")); break;
        case kSetColorId: setColor(); break;
        default: Dialog::onCommand(id); break;
    }
}

void CBrdfDlg::applyBrdf(const QString& stepName) {
    viewDistance = sliderOf("VIEW_DISTANCE").valueAt(viewDistanceSlider->pos());
    rhoD = sliderOf("BRDF_RHOD").valueAt(rhoDSlider->pos());
    rhoS = sliderOf("BRDF_RHOS").valueAt(rhoSSlider->pos());
    rms = sliderOf("BRDF_RMS").valueAt(rmsSlider->pos());
    EditDocument& doc = theDocument();
    // The edit step is opened and the backup taken before the first write to the model below. In
    // the other order both would start from the new gains and reflectance, and an unfinished
    // render could not bring the old ones back.
    beginMovingEditStep(stepName, brdfParts());
    auto backup = std::make_shared<StageBackup>(StageBackup::beforeBrdf(doc));
    doc.brdfModel.setGains(gainColor[0], gainColor[1], gainColor[2]);
    doc.brdfModel.setReflectance(rhoD, rhoS, rms);
    // Copied so that the worker uses the distance read for this render and not the page's member,
    // which a reload may change meanwhile.
    const float distance = viewDistance;
    runCommand(
        QStringLiteral("BRDF"),
        [&doc, distance] {
            // The display picture is made from a completed render only; a failed one ends the
            // command's work here.
            if (!doc.renderBrdf(distance)) return false;
            doc.renderBrdfDisplay();
            return true;
        },
        [this, &doc, backup](CommandRunner::Outcome outcome) {
            // Restores the document before the edit step is closed and the page repainted, so that
            // both meet the final state. The shared backup is captured by this function to stay
            // alive until then.
            restoreUnlessFinished(*backup, doc, outcome);
            endEditStep(outcome == CommandRunner::Outcome::Finished);
            redraw();
        });
}

void CBrdfDlg::setColor() {
    // Cuts off the fraction and keeps the low eight bits: a gain of 0.5 gives 127 and 1.0 gives
    // 255. Confirming 127 unchanged makes the gain 127/255, about 0.498, so a pass through the
    // dialog can shift a gain slightly.
    const auto byte = [](float gain) { return int(static_cast<unsigned>(static_cast<int>(255.0f * gain)) & 0xFFu); };
    const RgbColor initial{byte(gainColor[0]), byte(gainColor[1]), byte(gainColor[2])};
    // The colour dialog has no owner window.
    if (const std::optional<RgbColor> chosen = runColorDialog(nullptr, initial)) {
        constexpr float kByteToGain = 1.0f / 255.0f;
        gainColor = {float(chosen->red & 0xFF) * kByteToGain, float(chosen->green & 0xFF) * kByteToGain,
                     float(chosen->blue & 0xFF) * kByteToGain};
    }
    // Runs whether or not a colour was chosen. Without one the gains stay as they were, but the
    // current slider positions are still applied and rendered, under the step name for the colour.
    applyBrdf(QStringLiteral("Set Color"));
}

void CBrdfDlg::onPaintFrame(int frameId) {
    if (frameId != kFrameId) return;
    // Shows the document's last display picture, not the slider settings; until there is one, the
    // frame gets no picture.
    const ByteImage& picture = theDocument().brdfDisplay;
    if (!picture.empty()) drawPicture(controlAs<PictureFrame>(kFrameId), picture, drawCache, true);
}
