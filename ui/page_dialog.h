#pragma once
// A parameter page of the tab strip: a child dialog without a caption in
// the pages' template font.

#include "ui/dialog.h"

class PageDialog : public Dialog {
public:
    PageDialog(int templateId, int widthDu, int heightDu)
        : Dialog(templateId, widthDu, heightDu, QString(), templateFont(QStringLiteral("MS Sans Serif"), 9)) {
        // The one way back from the document to the controls: the main
        // window sends it after a project, a picture or a matte arrived.
        onMessage(kReloadUiDataMessage, [this](WParam, LParam) -> LResult {
            reloadControls();
            return 0;
        });
    }

    // Shows the document's values in the page's controls; runs no stage.
    virtual void reloadControls() {}
};
