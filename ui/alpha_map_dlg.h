#pragma once
// The "Alpha Map" page of the tab strip (template 105): loads the matte
// from a BMP file and shows it.

#include <string>

#include "tonemap/display_layout.h"
#include "ui/page_dialog.h"

class CAlphaMapDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 105;
    static constexpr int kFrameId = 1013;
    static constexpr int kOpenId = 1011;
    static constexpr DlgRect kFrameRect{175, 7, 186, 143};

    CAlphaMapDlg();

    DrawCache drawCache;

    void onCommand(int id) override;
    void onPaintFrame(int frameId) override;

    // "Open Alpha Map...".
    void openAlphaMap();
    // Its part once the file is chosen (or dropped on the window).
    void openAlphaMapFile(const std::string& file);

protected:
    void buildTemplate() override;
    void resizeEvent(QResizeEvent* e) override;
};
