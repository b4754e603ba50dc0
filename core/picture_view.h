#pragma once
// A picture's pixels seen without owning them: where row 0 starts, the size,
// and the distance in elements from one row to the next (at least width).

#include <cstddef>

#include "core/image.h"

template <class T>
struct PictureView {
    T* data;
    int width;
    int height;
    std::ptrdiff_t stride;

    T* row(int y) const { return data + std::ptrdiff_t(y) * stride; }
};

// The packed rows of an image.
template <class T>
PictureView<T> viewOf(Image<T>& image) {
    return {image.pixels(), image.width, image.height, image.width};
}

template <class T>
PictureView<const T> viewOf(const Image<T>& image) {
    return {image.pixels(), image.width, image.height, image.width};
}
