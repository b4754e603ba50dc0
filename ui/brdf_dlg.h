#pragma once
// The "BRDF replacement" page of the tab strip (template 104).

#include "ui/page_dialog.h"

class CBrdfDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 104;
    CBrdfDlg();
};
