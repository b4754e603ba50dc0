#pragma once
// The "Gross" page of the tab strip (template 106): the gloss and specular
// parameters, the stage run after almost every change and its picture.

#include "tonemap/display_layout.h"
#include "ui/page_dialog.h"

class PreviewScheduler;
class QLabel;
class QLineEdit;
class Trackbar;

class CGrossDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 106;
    static constexpr int kAlphaEditId = 1020;
    static constexpr int kBetaEditId = 1021;
    static constexpr int kDefaultId = 1022;
    static constexpr int kApplyId = 1023;
    static constexpr int kAlphaSliderId = 1024;
    static constexpr int kBetaSliderId = 1025;
    static constexpr int kGrossId = 1026;
    static constexpr int kSpecularId = 1027;
    static constexpr int kFrameId = 1030;
    static constexpr int kUseHistogramId = 1031;
    static constexpr int kSelectLminId = 1039;
    static constexpr int kLminLabelId = 1077;
    static constexpr DlgRect kFrameRect{168, 7, 192, 144};

    CGrossDlg();
    ~CGrossDlg() override;

    Trackbar* alphaSlider = nullptr;
    Trackbar* betaSlider = nullptr;
    QLineEdit* alphaEdit = nullptr;
    QLineEdit* betaEdit = nullptr;
    QLabel* lminLabel = nullptr;
    DrawCache drawCache;
    // Every stage run of the page goes through it, so that a burst of moves
    // on a large picture costs one run with the latest values.
    PreviewScheduler* preview = nullptr;

    bool onInitDialog() override;
    void onCommand(int id) override;
    void onHScroll(int id) override;
    void onPaintFrame(int frameId) override;

    // The controls from the document's gloss parameters.
    void fillControls();
    void reloadControls() override { fillControls(); }
    // The page came into the input focus from outside it.
    void onFocusReceived();

    // Slider position and parameter value, both ways.
    static float alphaFromPosition(int position);
    static float betaFromPosition(int position);
    static int alphaPosition(float alpha);
    static int betaPosition(float beta);
    // The edits' number reading: leading blanks skipped, the longest number
    // prefix taken, 0 when there is none; '.' is the decimal point whatever
    // the user's locale.
    static double readNumber(const QString& text);
    static QString formatNumber(float value);

protected:
    void buildTemplate() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void parametersFromSliders();
    void selectLmin();
    // Asks for a stage run; the whole page is redrawn after it when asked.
    void runStage(bool redrawPage);
    void runPending();
    void drawPicture();

    bool redrawPageAfterRun_ = false;
};
