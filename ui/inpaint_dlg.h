#pragma once
// The "Inpainting" page of the tab strip (template 108): the width of the
// background blur and the button that fills the object region.

#include "tonemap/display_layout.h"
#include "ui/page_dialog.h"

class QLabel;
class Trackbar;

class CInpaintDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 108;
    CInpaintDlg();

    QLabel* valueLabel = nullptr;  // 1052
    Trackbar* slider = nullptr;    // 1053
    DrawCache drawCache;

    // Blur width of a slider position, and the position showing a width.
    static float gValueAt(int position);
    static int positionOf(float gValue);

    bool onInitDialog() override;
    // The label and the slider from G_VALUE.
    void reloadControls() override;
    void onCommand(int id) override;
    void onHScroll(int id) override;
    void onPaintFrame(int frameId) override;

protected:
    void buildTemplate() override;
};
