#pragma once
// The photographic tone mapping: the global operator for previews and the
// local one (a bilateral base layer of the log-luminances) for results.
// Each rewrites displayLuminance with the mapped luminance Ld.

#include <atomic>
#include <cstdint>

#include "core/image.h"

namespace tonemap {

// Where the local operator reports its rows, for a progress display on
// another thread.
struct RowCounters {
    std::atomic<std::int32_t>& done;
    std::atomic<std::int32_t>& total;
};

bool toneMapPreview(const ColorImage& in, ColorImage& out, float key, float white, GrayImage& displayLuminance);
// toByteImage of toneMapPreview's picture, made without the picture where
// the vector kernels run; scratch holds it otherwise.
bool toneMapPreviewToBytes(const ColorImage& in, ByteImage& display, float key, float white, GrayImage& displayLuminance,
                           ColorImage& scratch);
bool toneMapFull(const ColorImage& in, ColorImage& out, float key, float white, GrayImage& displayLuminance,
                 const RowCounters& rows);

}  // namespace tonemap
