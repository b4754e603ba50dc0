#include "ui/highlights_dlg.h"

CHighlightsDlg::CHighlightsDlg() : PageDialog(kTemplateId, 368, 158) {}
