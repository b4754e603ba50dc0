#pragma once
// The "HighLights" page of the tab strip (template 109): the histogram
// figures, the highlight mask, and the threshold chosen with the picker or
// the automatic one.

#include <QString>

#include "tonemap/display_layout.h"
#include "ui/page_dialog.h"

class CHighlightsDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 109;
    CHighlightsDlg();

    float userThreshold = 0.0f;
    bool userChosen = false;
    // Texts of the labels 1065, 1071, 1072 and 1073.
    QString autoText = QStringLiteral("none");
    QString peakText = QStringLiteral("none");
    QString maxText = QStringLiteral("none");
    QString userText = QStringLiteral("none");
    DrawCache drawCache;

    void onCommand(int id) override;
    // The histogram figures and the threshold in use.
    void reloadControls() override;
    void onPaintFrame(int frameId) override;
    // The page got the keyboard focus.
    void onSetFocus();

    void selectLmin();
    void restoreDefault();

protected:
    void buildTemplate() override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void pushTexts();
};
