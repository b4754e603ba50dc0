#include "ui/depth_grad_dlg.h"

#include "core/edit_document.h"
#include "ui/controls.h"
#include "ui/picture_drawing.h"

CDepthGradDlg::CDepthGradDlg() : PageDialog(kTemplateId, 368, 158) {}

void CDepthGradDlg::buildTemplate() {
    addFrame(1035, {7, 7, 192, 144});
    addGroupBox(0, QStringLiteral("Parameters"), {206, 4, 155, 128});
    addLabel(0, QStringLiteral("Photoreceptor response:"), {213, 15, 100, 8});
    responseSlider = addTrackbar(1040, {211, 24, 144, 14});
    addLabel(0, QStringLiteral("Spatial variance:"), {213, 42, 100, 8});
    spatialSlider = addTrackbar(1039, {211, 51, 144, 14});
    addLabel(0, QStringLiteral("Intensity variance:"), {213, 69, 100, 8});
    intensitySlider = addTrackbar(1038, {211, 78, 144, 14});
    addLabel(0, QStringLiteral("Gradient reshape:"), {213, 96, 100, 8});
    reshapeSlider = addTrackbar(1037, {211, 105, 144, 14});
    addCheckBox(1081, QStringLiteral("Use gross"), {213, 120, 60, 10});
    addButton(1034, QStringLiteral("Apply"), {250, 138, 50, 14}, true);
    addButton(1036, QStringLiteral("Default"), {307, 138, 50, 14}, true);
}

DepthParameters CDepthGradDlg::parametersAt(int response, int spatial, int intensity, int reshape) {
    DepthParameters p;
    p.DEPTH_RESPONSE = float(response * 0.01);
    p.DEPTH_VARS = float((spatial + 1) * 0.0001);
    p.DEPTH_VARL = float(intensity * 0.01 + 0.00001);
    p.DEPTH_RESHAPE = reshape;
    return p;
}

bool CDepthGradDlg::onInitDialog() {
    reshapeSlider->setTrackRange(0, 6, false);
    reshapeSlider->setTickInterval(1);
    restoreDefaults();
    return true;
}

void CDepthGradDlg::restoreDefaults() {
    responseSlider->setPos(kDefaultResponse);
    spatialSlider->setPos(kDefaultSpatial);
    intensitySlider->setPos(kDefaultIntensity);
    reshapeSlider->setPos(kDefaultReshape);
}

void CDepthGradDlg::apply() {
    EditDocument& doc = theDocument();
    // Without a matte of the picture's size there is nothing to estimate:
    // the parameters, the depth and the picture stay as they were.
    if (!doc.matteMatchesSource()) return;
    const DepthParameters p =
        parametersAt(responseSlider->pos(), spatialSlider->pos(), intensitySlider->pos(), reshapeSlider->pos());
    doc.depthEstimator.setParameters(p.DEPTH_VARS, p.DEPTH_VARL, p.DEPTH_RESPONSE, p.DEPTH_RESHAPE);
    doc.runDepth();
    redraw();
}

void CDepthGradDlg::onCommand(int id) {
    switch (id) {
        case 1036: restoreDefaults(); break;
        case 1034: apply(); break;
        case 1081: theDocument().USE_GROSS = !theDocument().USE_GROSS; break;
        default: break;
    }
}

void CDepthGradDlg::onPaintFrame(int frameId) {
    if (frameId == 1035) drawPicture(controlAs<PictureFrame>(1035), theDocument().depthDisplay, drawCache, true);
}
