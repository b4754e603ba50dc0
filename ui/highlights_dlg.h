#pragma once
// The "HighLights" page of the tab strip (template 109).

#include "ui/page_dialog.h"

class CHighlightsDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 109;
    CHighlightsDlg();
};
