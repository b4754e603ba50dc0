#include "ui/highlights_dlg.h"

#include <QFocusEvent>

#include "core/edit_document.h"
#include "ui/controls.h"
#include "ui/his_dlg.h"
#include "ui/picture_drawing.h"

namespace {
QString formatNumber(double v) { return QString::asprintf("%f", v); }
}  // namespace

CHighlightsDlg::CHighlightsDlg() : PageDialog(kTemplateId, 368, 158) {}

void CHighlightsDlg::buildTemplate() {
    addFrame(1033, {7, 7, 192, 144});
    addGroupBox(1070, QStringLiteral("Histogram Infomation"), {206, 7, 155, 86});
    const Qt::Alignment right = Qt::AlignRight;
    addLabel(0, QStringLiteral("Miximum Pel Value:"), {210, 22, 104, 8}, right);
    addLabel(0, QStringLiteral("Histogram Peak:"), {210, 39, 104, 8}, right);
    addLabel(0, QStringLiteral("Auto Detected HL threshold:"), {210, 56, 104, 8}, right);
    addLabel(0, QStringLiteral("User Selected HL threshold:"), {210, 73, 104, 8}, right);
    addLabel(1072, maxText, {317, 22, 42, 8});
    addLabel(1071, peakText, {317, 39, 42, 8});
    addLabel(1065, autoText, {317, 56, 42, 8});
    addLabel(1073, userText, {317, 73, 42, 8});
    addButton(1039, QStringLiteral("Select Lmin..."), {216, 104, 64, 14});
    addButton(1032, QStringLiteral("Default"), {288, 104, 50, 14});
}

void CHighlightsDlg::pushTexts() {
    setControlText(1065, autoText);
    setControlText(1071, peakText);
    setControlText(1072, maxText);
    setControlText(1073, userText);
}

void CHighlightsDlg::onCommand(int id) {
    switch (id) {
        case 1039: selectLmin(); break;
        case 1032: restoreDefault(); break;
        default: break;  // a page: Enter and Escape belong to the main window
    }
}

void CHighlightsDlg::onPaintFrame(int frameId) {
    if (frameId == 1033) drawPicture(controlAs<PictureFrame>(1033), theDocument().highlightMask, drawCache, true);
}

void CHighlightsDlg::focusInEvent(QFocusEvent* e) {
    PageDialog::focusInEvent(e);
    onSetFocus();
}

void CHighlightsDlg::onSetFocus() {
    EditDocument& doc = theDocument();
    if (!doc.histogramReady) return;
    autoText = formatNumber(doc.autoThreshold);
    peakText = formatNumber(doc.peakLuminance);
    maxText = formatNumber(doc.maxLuminance);
    if (!userChosen) userThreshold = doc.autoThreshold;
    userText = formatNumber(userThreshold);
    pushTexts();
    doc.setHighlightThreshold(userThreshold);
}

void CHighlightsDlg::selectLmin() {
    {
        CHisDlg picker(this);
        const int result = picker.runModal();
        if (result == kIdOk) {
            userThreshold = picker.selectedValue();
            userChosen = true;
        }
    }
    EditDocument& doc = theDocument();
    if (doc.histogramReady) doc.setHighlightThreshold(userThreshold);
    redraw();
}

void CHighlightsDlg::restoreDefault() {
    EditDocument& doc = theDocument();
    if (!doc.histogramReady) return;
    userThreshold = doc.autoThreshold;
    userChosen = false;
    userText = formatNumber(userThreshold);
    pushTexts();
    doc.setHighlightThreshold(userThreshold);
    redraw();
}
