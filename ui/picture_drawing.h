#pragma once
// Drawing an 8-bit picture into a picture frame: fitted, centred, never
// enlarged, rows and columns dropped without blending.

#include "core/image.h"
#include "tonemap/display_layout.h"

class PictureFrame;

// True when something was drawn. Outside the frame's own paint the frame
// is repainted at once, which draws through its owner's paint handler.
bool drawPicture(PictureFrame* frame, const ByteImage& picture, DrawCache& cache, bool flip);

// While the save worker may be rewriting result pictures no frame draws one.
void setPicturesBusy(bool busy);
bool picturesBusy();
