#include "ui/alpha_map_dlg.h"

CAlphaMapDlg::CAlphaMapDlg() : PageDialog(kTemplateId, 368, 158) {}
