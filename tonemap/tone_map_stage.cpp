/*
 * Runs the document's tone mapping by handing its own members to the tonemap functions.
 * fullResolution picks the full or preview route for toneMap, while the byte route always takes
 * the preview. All routes share displayLuminance; only the full one passes the row counters.
 */
#include "core/edit_document.h"
#include "tonemap/tone_map.h"

bool EditDocument::toneMap(const ColorImage& in, ColorImage& out, float key, float white) {
    return fullResolution ? toneMapFull(in, out, key, white) : toneMapPreview(in, out, key, white);
}

bool EditDocument::toneMapPreview(const ColorImage& in, ColorImage& out, float key, float white) {
    return tonemap::toneMapPreview(in, out, key, white, displayLuminance);
}

bool EditDocument::toneMapPreviewToBytes(const ColorImage& in, ByteImage& display, float key, float white) {
    return tonemap::toneMapPreviewToBytes(in, display, key, white, displayLuminance, displayScratch);
}

bool EditDocument::toneMapFull(const ColorImage& in, ColorImage& out, float key, float white) {
    return tonemap::toneMapFull(in, out, key, white, displayLuminance, {fullRowsDone, fullRowsTotal});
}
