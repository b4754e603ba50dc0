#pragma once
// The "Alpha Map" page of the tab strip (template 105).

#include "ui/page_dialog.h"

class CAlphaMapDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 105;
    CAlphaMapDlg();
};
