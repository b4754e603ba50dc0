#pragma once
// Where a picture's pixels land in a zoomable, scrollable view, counted in
// device pixels: the fitted placement of the picture frames, fixed zoom
// steps, scrolling and zooming about a point. Every device pixel shows the
// nearest picture pixel; nothing is blended. Pure arithmetic, no window
// system.

#include <cstdint>

// Device pixels per picture pixel, num / den.
struct ZoomRatio {
    std::int32_t num = 1;
    std::int32_t den = 1;
    double value() const { return double(num) / double(den); }
};

// One axis of the view: the picture's `length` pixels start at device
// coordinate `origin` and cover num / den device pixels each.
struct AxisMapping {
    std::int64_t origin = 0;
    std::int64_t num = 0;  // 0: nothing of the picture is shown
    std::int64_t den = 1;
    std::int32_t length = 0;

    // Device pixels the picture covers.
    std::int64_t extent() const;
    // The picture pixel shown at device coordinate d, or -1 for none.
    std::int32_t pictureAt(std::int64_t d) const;
};

struct ViewMapping {
    AxisMapping x;
    AxisMapping y;
};

// The picture frames' placement (placePicture) in a view of viewW x viewH
// device pixels.
ViewMapping fitMapping(std::int32_t viewW, std::int32_t viewH, std::int32_t width, std::int32_t height);

// One axis at a zoom: centred when the picture is no longer than the view,
// otherwise shifted left (up) by scroll, which is kept within scrollRange.
AxisMapping zoomAxis(std::int32_t view, std::int32_t length, ZoomRatio zoom, std::int64_t scroll);
// How far the picture scrolls on one axis: 0 when it fits.
std::int64_t scrollRange(std::int32_t view, std::int32_t length, ZoomRatio zoom);

// The zoom steps, from 1/32 to 32; 1:1 and the whole multiples are among them.
inline constexpr int kZoomStepCount = 20;
ZoomRatio zoomStep(int index);
// The next step above (below) a scale, or the last (first) step.
ZoomRatio zoomStepAbove(double scale);
ZoomRatio zoomStepBelow(double scale);

// The scroll on one axis that keeps the picture pixel now shown at device
// coordinate d under it at the new zoom, as near as whole device pixels
// allow; within the new scroll range.
std::int64_t anchoredScroll(const AxisMapping& now, std::int64_t d, std::int32_t view, ZoomRatio zoom);
