#pragma once
// The "Ton Mapping" page (template 103): two sliders and an Apply button
// that do nothing; the tone mapping has no user parameters.

#include "ui/page_dialog.h"

class CToneMapDlg : public PageDialog {
public:
    static constexpr int kTemplateId = 103;
    CToneMapDlg();

protected:
    void buildTemplate() override;
};
