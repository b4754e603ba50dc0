#pragma once
// A page's template is wider and taller than the tab strip's pane it is
// shown in. A picture frame keeps its template position but is narrowed to
// the part of the page that is on screen, with the template's 7-unit
// margin, so that the whole picture stays visible.

#include "ui/dialog.h"

// Places frame `frameId` of `page` for the page's current size.
void fitFrameToPage(Dialog& page, int frameId, const DlgRect& templateRect);
