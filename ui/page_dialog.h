#pragma once
// A parameter page of the tab strip: a child dialog without a caption in
// the pages' template font.

#include "ui/dialog.h"

class PageDialog : public Dialog {
public:
    PageDialog(int templateId, int widthDu, int heightDu)
        : Dialog(templateId, widthDu, heightDu, QString(), templateFont(QStringLiteral("MS Sans Serif"), 9)) {}
};
