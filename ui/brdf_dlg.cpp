#include "ui/brdf_dlg.h"

CBrdfDlg::CBrdfDlg() : PageDialog(kTemplateId, 367, 157) {}
