#include "ui/depth_grad_dlg.h"

CDepthGradDlg::CDepthGradDlg() : PageDialog(kTemplateId, 368, 158) {}
