#include "ui/tone_map_dlg.h"

#include "ui/controls.h"

CToneMapDlg::CToneMapDlg() : PageDialog(kTemplateId, 368, 158) {}

void CToneMapDlg::buildTemplate() {
    addTrackbar(1017, {31, 34, 100, 15});
    addTrackbar(1018, {31, 62, 100, 15});
    addButton(1019, QStringLiteral("Apply"), {39, 95, 50, 14});
}
