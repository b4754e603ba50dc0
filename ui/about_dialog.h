#pragma once
// The About box (template 100), opened from the window menu's About entry.

#include "ui/dialog.h"

class AboutDialog : public Dialog {
public:
    static constexpr int kTemplateId = 100;
    explicit AboutDialog(QWidget* parent = nullptr);

protected:
    void buildTemplate() override;
};
