/*
 * Maps a result index from 0 to 6 to the document's pictures and to the kind number of its final
 * render. The switches have to agree on the index order, because a save takes both the kind and
 * the picture from one index.
 */
#include "ui/result_pictures.h"

const ByteImage& resultPicture(const EditDocument& doc, int index) {
    // Handed out by reference, so it has to outlive the call.
    static const ByteImage none;
    switch (index) {
        case 0: return doc.sourceDisplay;
        case 1: return doc.matte;
        case 2: return doc.depthDisplay;
        case 3: return doc.inpaintedDisplay;
        case 4: return doc.glossDisplay;
        case 5: return doc.retextureDisplay;
        case 6: return doc.brdfDisplay;
        default: return none;
    }
}

const ColorImage* resultLinear(const EditDocument& doc, int index) {
    switch (index) {
        case 0: return &doc.sourceImage;
        case 3: return &doc.inpaintedImage;
        case 5: return &doc.retextureImage;
        case 6: return &doc.brdfImage;
        default: return nullptr;
    }
}

ByteImage* resultMember(EditDocument& doc, int index) {
    switch (index) {
        case 0: return &doc.sourceDisplay;
        case 1: return &doc.matte;
        case 2: return &doc.depthDisplay;
        case 3: return &doc.inpaintedDisplay;
        case 4: return &doc.glossDisplay;
        case 5: return &doc.retextureDisplay;
        case 6: return &doc.brdfDisplay;
        default: return nullptr;
    }
}

// Kinds do not follow the index order: index 5 gives kind 0. Matte and depth (1 and 2) fall to -1.
int finalRenderKind(int index) {
    switch (index) {
        case 0: return 4;  // source display
        case 3: return 3;  // inpaint
        case 4: return 2;  // gloss
        case 5: return 0;  // retexture
        case 6: return 1;  // BRDF display
        default: return -1;
    }
}
