#pragma once
// The "Texture" page of the tab strip (template 107).

#include "ui/page_dialog.h"

class CTextureDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 107;
    CTextureDlg();
};
