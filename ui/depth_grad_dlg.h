#pragma once
// The "Depth Gradient Normal" page of the tab strip (template 110).

#include "ui/page_dialog.h"

class CDepthGradDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 110;
    CDepthGradDlg();
};
