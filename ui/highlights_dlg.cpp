#include "ui/highlights_dlg.h"

#include <QFocusEvent>

#include "core/edit_document.h"
#include "core/edit_snapshot.h"
#include "ui/controls.h"
#include "ui/edit_history.h"
#include "ui/his_dlg.h"
#include "ui/parameter_sliders.h"
#include "ui/picture_drawing.h"

namespace {
// Every figure of the page is a level as HL_LMIN is.
QString formatNumber(double v) { return valueText("HL_LMIN", v); }
}  // namespace

CHighlightsDlg::CHighlightsDlg() : PageDialog(kTemplateId, 368, 158) {
    // The picked level outlives a new picture: it goes back and forth with
    // the edit, or the next focus would apply a pick that was undone.
    keepPageState(
        this, [this] { return QVariant(QVariantList{QVariant(userThreshold), QVariant(userChosen)}); },
        [this](const QVariant& v) {
            const QVariantList l = v.toList();
            userThreshold = l.value(0).toFloat();
            userChosen = l.value(1).toBool();
        });
}

void CHighlightsDlg::buildTemplate() {
    // Everything sits inside the tab strip's pane, which is smaller than
    // the page's template: each figure goes under its caption.
    addFrame(1033, {3, 3, 180, 128});
    addGroupBox(1070, QStringLiteral("Histogram Infomation"), {188, 0, 128, 100});
    const Qt::Alignment right = Qt::AlignRight;
    addLabel(0, QStringLiteral("Miximum Pel Value:"), {191, 10, 120, 8}, right);
    addLabel(1072, maxText, {231, 19, 80, 8}, right);
    addLabel(0, QStringLiteral("Histogram Peak:"), {191, 31, 120, 8}, right);
    addLabel(1071, peakText, {231, 40, 80, 8}, right);
    addLabel(0, QStringLiteral("Auto Detected HL threshold:"), {191, 52, 120, 8}, right);
    addLabel(1065, autoText, {231, 61, 80, 8}, right);
    addLabel(0, QStringLiteral("User Selected HL threshold:"), {191, 73, 120, 8}, right);
    addLabel(1073, userText, {231, 82, 80, 8}, right);
    addButton(1039, QStringLiteral("Select Lmin..."), {191, 108, 64, 14});
    addButton(1032, QStringLiteral("Default"), {262, 108, 50, 14});
    control(1033)->setToolTip(QStringLiteral("The highlights found on the object, in white"));
    control(1039)->setToolTip(QStringLiteral("Pick the highlight threshold on the histogram (HL_LMIN)"));
    control(1032)->setToolTip(QStringLiteral("Go back to the threshold found from the histogram"));
}

void CHighlightsDlg::pushTexts() {
    setControlText(1065, autoText);
    setControlText(1071, peakText);
    setControlText(1072, maxText);
    setControlText(1073, userText);
}

void CHighlightsDlg::reloadControls() {
    const EditDocument& doc = theDocument();
    // A mask that came with a project was made with the project's own level.
    if (doc.DO_HL && !(doc.histogramReady && doc.HL_LMIN == doc.autoThreshold)) {
        userThreshold = doc.HL_LMIN;
        userChosen = true;
    }
    const QString none = QStringLiteral("none");
    autoText = doc.histogramReady ? formatNumber(doc.autoThreshold) : none;
    peakText = doc.histogramReady ? formatNumber(doc.peakLuminance) : none;
    maxText = doc.histogramReady ? formatNumber(doc.maxLuminance) : none;
    if (userChosen) userText = formatNumber(userThreshold);
    else userText = doc.histogramReady ? autoText : none;
    pushTexts();
    redraw();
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
    // The program's own run: no step of its own in the history.
    EditStepScope step(QString(), kHighlightMaskPart);
    autoText = formatNumber(doc.autoThreshold);
    peakText = formatNumber(doc.peakLuminance);
    maxText = formatNumber(doc.maxLuminance);
    if (!userChosen) userThreshold = doc.autoThreshold;
    userText = formatNumber(userThreshold);
    pushTexts();
    doc.setHighlightThreshold(userThreshold);
}

void CHighlightsDlg::selectLmin() {
    EditStepScope step(QStringLiteral("HL threshold"), kHighlightMaskPart | histogramParts());
    {
        CHisDlg picker(this);
        const int result = picker.runModal();
        if (result == kIdOk) {
            userThreshold = picker.selectedValue();
            userChosen = true;
            userText = formatNumber(userThreshold);
            setControlText(1073, userText);
        }
    }
    EditDocument& doc = theDocument();
    if (doc.histogramReady) doc.setHighlightThreshold(userThreshold);
    redraw();
}

void CHighlightsDlg::restoreDefault() {
    EditDocument& doc = theDocument();
    if (!doc.histogramReady) return;
    EditStepScope step(QStringLiteral("HL threshold Default"), kHighlightMaskPart);
    userThreshold = doc.autoThreshold;
    userChosen = false;
    userText = formatNumber(userThreshold);
    pushTexts();
    doc.setHighlightThreshold(userThreshold);
    redraw();
}
