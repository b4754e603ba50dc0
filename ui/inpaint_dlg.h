#pragma once
// The "Inpainting" page of the tab strip (template 108).

#include "ui/page_dialog.h"

class CInpaintDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 108;
    CInpaintDlg();
};
