/*
 * Maps device pixels to picture pixels and back in whole numbers, one axis at a time. An
 * AxisMapping holds the origin and the scale as a fraction; fitMapping builds a pair of them from
 * a placement, zoomAxis one from a zoom step and a scroll. anchoredScroll starts from the current
 * mapping and gives the scroll to pass to zoomAxis for the next zoom.
 */
#include "tonemap/view_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tonemap/display_layout.h"

namespace {

// For a >= 0, b > 0.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Must stay in ascending order: zoomStepAbove takes the first larger entry and zoomStepBelow
// searches from the end. Fewer than kZoomStepCount entries would leave 1:1 defaults at the back.
constexpr std::array<ZoomRatio, kZoomStepCount> kSteps = {{
    {1, 32}, {1, 24}, {1, 16}, {1, 12}, {1, 8}, {1, 6}, {1, 4}, {1, 3}, {1, 2}, {2, 3},
    {1, 1},  {2, 1},  {3, 1},  {4, 1},  {6, 1}, {8, 1}, {12, 1}, {16, 1}, {24, 1}, {32, 1},
}};

std::int64_t zoomedExtent(std::int32_t length, ZoomRatio zoom) {
    if (length <= 0 || zoom.num <= 0 || zoom.den <= 0) return 0;
    return ceilDiv(std::int64_t(length) * zoom.num, zoom.den);
}

}  // namespace

std::int64_t AxisMapping::extent() const {
    if (num <= 0 || den <= 0 || length <= 0) return 0;
    return ceilDiv(std::int64_t(length) * num, den);
}

// Rounds down where extent rounds up, so the last covered device pixel still hits the picture: 5
// pixels at 2/3 cover 4 device pixels, which show pixels 0, 1, 3 and 4.
std::int32_t AxisMapping::pictureAt(std::int64_t d) const {
    if (num <= 0 || den <= 0 || d < origin) return -1;
    const std::int64_t i = (d - origin) * den / num;
    return i < length ? std::int32_t(i) : -1;
}

ViewMapping fitMapping(std::int32_t viewW, std::int32_t viewH, std::int32_t width, std::int32_t height) {
    ViewMapping m;
    PicturePlacement p;
    if (!placePicture(viewW, viewH, width, height, p) || p.dw <= 0 || p.dh <= 0) return m;
    // With the placed width over the picture width as scale, extent gives back exactly p.dw.
    m.x = AxisMapping{p.x0, p.dw, width, width};
    m.y = AxisMapping{p.y0, p.dh, height, height};
    return m;
}

std::int64_t scrollRange(std::int32_t view, std::int32_t length, ZoomRatio zoom) {
    return std::max<std::int64_t>(0, zoomedExtent(length, zoom) - std::max(view, 0));
}

AxisMapping zoomAxis(std::int32_t view, std::int32_t length, ZoomRatio zoom, std::int64_t scroll) {
    const std::int64_t extent = zoomedExtent(length, zoom);
    if (extent == 0) return AxisMapping{};
    AxisMapping a{0, zoom.num, zoom.den, length};
    if (extent <= view) a.origin = (view - extent) / 2;
    else a.origin = -std::clamp<std::int64_t>(scroll, 0, extent - view);
    return a;
}

ZoomRatio zoomStep(int index) { return kSteps[std::size_t(std::clamp(index, 0, kZoomStepCount - 1))]; }

// The small margin keeps a computed scale that equals a step but for rounding from returning that
// same step.
ZoomRatio zoomStepAbove(double scale) {
    for (const ZoomRatio& z : kSteps)
        if (z.value() > scale * (1.0 + 1e-9)) return z;
    return kSteps.back();
}

ZoomRatio zoomStepBelow(double scale) {
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
        if (it->value() < scale * (1.0 - 1e-9)) return *it;
    return kSteps.front();
}

std::int64_t anchoredScroll(const AxisMapping& now, std::int64_t d, std::int32_t view, ZoomRatio zoom) {
    const std::int64_t range = scrollRange(view, now.length, zoom);
    if (now.num <= 0 || range == 0) return 0;
    // The point under the centre of device pixel d, in picture pixels.
    const double p = (double(d - now.origin) + 0.5) * double(now.den) / double(now.num);
    std::int64_t origin = std::llround(double(d) + 0.5 - p * zoom.value());
    // Where whole device pixels allow it, the very pixel stays under d.
    const std::int32_t col = now.pictureAt(d);
    if (col >= 0) {
        // Pixel col shows at d for origins from lo to hi. With d = 25, col = 10 and zoom 2/1 that
        // is 4 to 5. When zoomed out the range can be empty, as for col 10 at 1/4, where both
        // quotients round up to 3; the rounded centre then stands.
        const std::int64_t hi = d - ceilDiv(std::int64_t(col) * zoom.num, zoom.den);
        const std::int64_t lo = d - ceilDiv(std::int64_t(col + 1) * zoom.num, zoom.den) + 1;
        if (lo <= hi) origin = std::clamp(origin, lo, hi);
    }
    return std::clamp<std::int64_t>(-origin, 0, range);
}
