/*
 * Runs the depth page, where sliders choose the parameters and a frame shows the estimated depth.
 * Moving a slider rewrites the value texts and nothing else; the document gets the slider values
 * when Apply is pressed. Apply opens an edit step, takes a backup and hands the estimate to
 * runCommand, whose end callback keeps or restores the result and closes the step. The check boxes
 * write to the document at once, each in its own step, and reloadControls carries the document's
 * values back to the controls.
 */
#include "ui/depth_grad_dlg.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "core/edit_document.h"
#include "core/edit_snapshot.h"
#include "core/stage_backup.h"
#include "ui/command_runner.h"
#include "ui/controls.h"
#include "ui/edit_history.h"
#include "ui/parameter_sliders.h"
#include "ui/picture_drawing.h"

CDepthGradDlg::CDepthGradDlg() : PageDialog(kTemplateId, 368, 158) {}

// Must run before the other methods, which use the slider pointers set here. The literal ids come
// back in onCommand and onPaintFrame, so change them together.
void CDepthGradDlg::buildTemplate() {
    // Everything sits inside the tab strip's pane, which is smaller than
    // the page's template.
    addFrame(1035, {3, 3, 180, 128});
    addGroupBox(0, QStringLiteral("Parameters"), {188, 0, 128, 118});
    // Each slider is shortened to leave room for its value on its right.
    addLabel(0, QStringLiteral("Photoreceptor response:"), {193, 10, 100, 8});
    // The slider ends at 191 + 84 = 275 and its value starts at 277, ending at 277 + 37 = 314,
    // just inside the group box's right edge at 188 + 128 = 316. The other three rows use the same
    // columns.
    responseSlider = addTrackbar(1040, {191, 18, 84, 12});
    addLabel(kResponseValueId, QString(), {277, 20, 37, 8});
    addLabel(0, QStringLiteral("Spatial variance:"), {193, 33, 100, 8});
    spatialSlider = addTrackbar(1039, {191, 41, 84, 12});
    addLabel(kSpatialValueId, QString(), {277, 43, 37, 8});
    addLabel(0, QStringLiteral("Intensity variance:"), {193, 56, 100, 8});
    intensitySlider = addTrackbar(1038, {191, 64, 84, 12});
    addLabel(kIntensityValueId, QString(), {277, 66, 37, 8});
    addLabel(0, QStringLiteral("Gradient reshape:"), {193, 79, 100, 8});
    reshapeSlider = addTrackbar(1037, {191, 87, 84, 12});
    addLabel(kReshapeValueId, QString(), {277, 89, 37, 8});
    addCheckBox(1081, QStringLiteral("Use gross"), {193, 103, 60, 10});
    addCheckBox(kExactFilterId, QStringLiteral("Exact filter"), {255, 103, 58, 10});
    // Plain buttons: on a page a default button would take Enter from the
    // main window, which ends the program with it.
    addButton(1034, QStringLiteral("Apply"), {202, 120, 50, 13});
    addButton(1036, QStringLiteral("Default"), {259, 120, 50, 13});

    control(1035)->setToolTip(QStringLiteral("The estimated depth of the object, brighter is nearer"));
    responseSlider->setToolTip(
        QStringLiteral("Exponent of the photoreceptor response of the depth filter (DEPTH_RESPONSE): 0.00 to 1.00"));
    spatialSlider->setToolTip(QStringLiteral("Spatial variance of the depth filter (DEPTH_VARS): 0.0001 to 0.0101"));
    intensitySlider->setToolTip(
        QStringLiteral("Intensity variance of the depth filter (DEPTH_VARL): 0.00001 to 1.00001"));
    reshapeSlider->setToolTip(QStringLiteral("Passes that reshape the depth gradients (DEPTH_RESHAPE): 0 to 6"));
    for (int id : {kResponseValueId, kSpatialValueId, kIntensityValueId, kReshapeValueId})
        control(id)->setToolTip(QStringLiteral("The value of the slider on its left"));
    control(1081)->setToolTip(
        QStringLiteral("Estimate depth from the gloss result instead of the source picture (USE_GROSS): on or off"));
    control(kExactFilterId)->setToolTip(QStringLiteral(
        "Filter tap by tap even where the spatial variance is wide, slower than the grid filter (DEPTH_EXACT): on or off"));
    control(1034)->setToolTip(QStringLiteral("Estimate the depth with the values of the sliders"));
    control(1036)->setToolTip(QStringLiteral("Put the sliders back to their starting values"));
}

// Turns slider positions into parameters, the reverse of positionsOf. The reshape position is
// itself the number of passes, so it needs no conversion.
DepthParameters CDepthGradDlg::parametersAt(int response, int spatial, int intensity, int reshape) {
    DepthParameters p;
    p.DEPTH_RESPONSE = sliderOf("DEPTH_RESPONSE").valueAt(response);
    p.DEPTH_VARS = sliderOf("DEPTH_VARS").valueAt(spatial);
    p.DEPTH_VARL = sliderOf("DEPTH_VARL").valueAt(intensity);
    p.DEPTH_RESHAPE = reshape;
    return p;
}

bool CDepthGradDlg::onInitDialog() {
    // The ranges come before restoreDefaults: a slider clamps its position to the range it has at
    // that moment, so a default set earlier could be cut off.
    setSliderRange(responseSlider, "DEPTH_RESPONSE");
    setSliderRange(spatialSlider, "DEPTH_VARS");
    setSliderRange(intensitySlider, "DEPTH_VARL");
    setSliderRange(reshapeSlider, "DEPTH_RESHAPE");
    reshapeSlider->setTickInterval(1);
    restoreDefaults();
    setCheck(kExactFilterId, theDocument().depthEstimator.exactFilter);
    return true;
}

// Takes the parameters instead of reading the sliders, so that reloadControls can show values no
// slider position stands for.
void CDepthGradDlg::writeValueTexts(const DepthParameters& p) {
    setControlText(kResponseValueId, valueText("DEPTH_RESPONSE", p.DEPTH_RESPONSE));
    setControlText(kSpatialValueId, valueText("DEPTH_VARS", p.DEPTH_VARS));
    setControlText(kIntensityValueId, valueText("DEPTH_VARL", p.DEPTH_VARL));
    setControlText(kReshapeValueId, valueText("DEPTH_RESHAPE", p.DEPTH_RESHAPE));
}

void CDepthGradDlg::onHScroll(int id) {
    (void)id;
    // The values Apply would hand to the estimator.
    writeValueTexts(
        parametersAt(responseSlider->pos(), spatialSlider->pos(), intensitySlider->pos(), reshapeSlider->pos()));
}

void CDepthGradDlg::positionsOf(const DepthParameters& p, int& response, int& spatial, int& intensity,
                                int& reshape) {
    response = sliderOf("DEPTH_RESPONSE").positionOf(p.DEPTH_RESPONSE);
    spatial = sliderOf("DEPTH_VARS").positionOf(p.DEPTH_VARS);
    intensity = sliderOf("DEPTH_VARL").positionOf(p.DEPTH_VARL);
    // Clamped because the document may hold a count beyond the slider. With a range of 0 to 6, a
    // count of 9 puts the slider at 6, while reloadControls still writes 9 beside it.
    reshape = std::clamp(p.DEPTH_RESHAPE, sliderOf("DEPTH_RESHAPE").first, sliderOf("DEPTH_RESHAPE").last);
}

void CDepthGradDlg::reloadControls() {
    const DepthEstimator& e = theDocument().depthEstimator;
    DepthParameters p;
    p.DEPTH_RESPONSE = e.responseExponent;
    p.DEPTH_VARS = e.spatialVariance;
    p.DEPTH_VARL = e.intensityVariance;
    p.DEPTH_RESHAPE = e.reshapeIterations;
    int response = 0, spatial = 0, intensity = 0, reshape = 0;
    // Positions can only approximate the document's values, and Apply reads the positions:
    // applying straight after a reload can change a value that lay between two of them.
    positionsOf(p, response, spatial, intensity, reshape);
    responseSlider->setPos(response);
    spatialSlider->setPos(spatial);
    intensitySlider->setPos(intensity);
    reshapeSlider->setPos(reshape);
    // The document's own values, also where they fall between two positions.
    writeValueTexts(p);
    setCheck(1081, theDocument().USE_GROSS);
    setCheck(kExactFilterId, theDocument().depthEstimator.exactFilter);
    redraw();
}

void CDepthGradDlg::restoreDefaults() {
    responseSlider->setPos(kDefaultResponse);
    spatialSlider->setPos(kDefaultSpatial);
    intensitySlider->setPos(kDefaultIntensity);
    reshapeSlider->setPos(kDefaultReshape);
    // setPos sends no scroll notification, so the texts have to be rewritten by hand. The handler
    // ignores the id, so 0 will do.
    onHScroll(0);
}

void CDepthGradDlg::apply() {
    EditDocument& doc = theDocument();
    // Without a matte of the picture's size there is nothing to estimate:
    // the parameters, the depth and the picture stay as they were.
    if (!doc.matteMatchesSource()) return;
    const DepthParameters p =
        parametersAt(responseSlider->pos(), spatialSlider->pos(), intensitySlider->pos(), reshapeSlider->pos());
    // The run writes into fresh members; the previous ones come back unless
    // it finishes, else they are the step's to undo.
    beginMovingEditStep(QStringLiteral("Depth Apply"), depthParts());
    // Shared because the end callback needs the backup after this method has returned, and
    // std::function requires a copyable callable. It is taken before the estimator receives its
    // new parameters.
    auto backup = std::make_shared<StageBackup>(StageBackup::beforeDepth(doc));
    // The order differs from parametersAt: the two variances come first, then the response.
    // Swapped arguments could still compile.
    doc.depthEstimator.setParameters(p.DEPTH_VARS, p.DEPTH_VARL, p.DEPTH_RESPONSE, p.DEPTH_RESHAPE);
    // With a main runner this normally returns while the worker is still estimating, so the page
    // and the document must live until the end callback has run. If another command is running,
    // the callback comes at once with Cancelled, and the backup is restored.
    runCommand(
        QStringLiteral("Depth"),
        [&doc] {
            // The filter reports and stops through a progress of its own.
            return doc.runDepth(currentKernelProgress());
        },
        [this, &doc, backup](CommandRunner::Outcome outcome) {
            // Restore first, so that the edit step closes over the document's final state and the
            // redraw shows it.
            restoreUnlessFinished(*backup, doc, outcome);
            endEditStep(outcome == CommandRunner::Outcome::Finished);
            redraw();
        });
}

void CDepthGradDlg::onCommand(int id) {
    switch (id) {
        case 1036: restoreDefaults(); break;
        case 1034: apply(); break;
        // This flips the document's flag without reading the box, so the two must agree
        // beforehand; reloadControls brings them together. The depth itself stays unchanged until
        // Apply.
        case 1081: {
            EditStepScope step(QStringLiteral("Use gross"), 0);
            theDocument().USE_GROSS = !theDocument().USE_GROSS;
            break;
        }
        // Here the box is read, so the flag follows what the user sees. The step object lives
        // until the closing brace, which keeps the change inside the step.
        case kExactFilterId: {
            EditStepScope step(QStringLiteral("Exact filter"), 0);
            theDocument().depthEstimator.exactFilter = isChecked(kExactFilterId);
            break;
        }
        default: break;
    }
}

// Called from the frame's paintEvent, where the frame's painter is active. A frozen frame paints
// its stored picture without calling this, so the depth picture is not read here while a worker
// may be rewriting it.
void CDepthGradDlg::onPaintFrame(int frameId) {
    if (frameId == 1035) drawPicture(controlAs<PictureFrame>(1035), theDocument().depthDisplay, drawCache, true);
}
