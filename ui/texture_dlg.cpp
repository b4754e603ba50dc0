#include "ui/texture_dlg.h"

CTextureDlg::CTextureDlg() : PageDialog(kTemplateId, 368, 157) {}
