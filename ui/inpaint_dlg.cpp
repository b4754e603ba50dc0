#include "ui/inpaint_dlg.h"

CInpaintDlg::CInpaintDlg() : PageDialog(kTemplateId, 368, 158) {}
