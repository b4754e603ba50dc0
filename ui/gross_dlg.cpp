#include "ui/gross_dlg.h"

CGrossDlg::CGrossDlg() : PageDialog(kTemplateId, 368, 158) {}
