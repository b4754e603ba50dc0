#pragma once
// The "Gross" page of the tab strip (template 106).

#include "ui/page_dialog.h"

class CGrossDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 106;
    CGrossDlg();
};
