#pragma once
// The seven result pictures the main window shows and saves, by index.

#include <array>

#include "core/edit_document.h"

inline constexpr int kResultCount = 7;
inline constexpr std::array<const char*, kResultCount> kResultLabels = {
    "Source Image", "Alpha Matte", "Depth", "Inpainted Result", "Gross& Specular", "Re-texture", "BRDF"};

// The picture member for a result index; out-of-range indices give an
// always-empty picture.
const ByteImage& resultPicture(const EditDocument& doc, int index);

// The linear picture a result is made from, for the pixel readout; null
// for the results that have none (matte, depth, gloss).
const ColorImage* resultLinear(const EditDocument& doc, int index);
// The picture member itself, for code that puts a result back.
ByteImage* resultMember(EditDocument& doc, int index);

// The final-render kind that rebuilds a result before it is saved, or -1
// when the stored picture is written as it is.
int finalRenderKind(int index);
