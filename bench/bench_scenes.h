#pragma once
// Scenes the benchmarks share, with every stage input filled in directly so
// that only the stage being timed runs.

#include <cstdint>
#include <memory>
#include <string>

#include "core/edit_document.h"

// 12 MP HDR picture with a round object over a third of it, its gradients,
// background and histogram figures.
std::unique_ptr<EditDocument> materialScene12MP();

// W x H picture with a sphere-shaped object over a third of it (centre moved
// by shiftX, shiftY), its normals, and 200 lights sampled from a generated
// surround; mattePixels receives the object's size.
std::unique_ptr<EditDocument> brdfScene(int W, int H, float shiftX, float shiftY, std::int64_t& mattePixels);

// Writes a w x h run-length .hdr photograph-like scene (graded sky, noisy
// ground, a bright ball) to a temporary file; returns its path, or "" when
// it cannot be written. The caller removes the file.
std::string writeRleScene(int w, int h);
