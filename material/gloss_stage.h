#pragma once
// The gloss stage's reading of the document.

#include "material/gloss_remap.h"

class EditDocument;

// The curve of the document's gloss parameters and histogram levels.
GlossCurve glossCurveOf(const EditDocument& doc);
