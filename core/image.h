#pragma once
// Picture buffers shared by every stage: packed rows, row 0 at the top,
// colour elements stored blue, green, red.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

// Raw storage for a pixel array, released with delete[]; large arrays are
// backed by huge pages where the system offers them, so first touches of a
// fresh picture cost a few hundred page faults rather than tens of thousands.
void* allocatePixelBytes(std::size_t bytes);
// memset / memcpy spread over the cores for large arrays.
void zeroBytes(void* dst, std::size_t bytes);
void copyBytes(void* dst, const void* src, std::size_t bytes);
// memcmp() == 0, spread the same way.
bool sameBytes(const void* a, const void* b, std::size_t bytes);

struct ColorF {
    float v[3] = {0.0f, 0.0f, 0.0f};  // blue, green, red
    float& operator[](int c) { return v[c]; }
    float operator[](int c) const { return v[c]; }
};

struct ColorB {
    std::uint8_t v[3] = {0, 0, 0};  // blue, green, red
    std::uint8_t& operator[](int c) { return v[c]; }
    std::uint8_t operator[](int c) const { return v[c]; }
};

template <typename T>
class Image {
public:
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::unique_ptr<T[]> data;

    Image() = default;
    Image(std::int32_t w, std::int32_t h) { allocate(w, h); }
    Image(const Image& other) {
        if (other.data) {
            allocate(other.width, other.height, false);
            copyPixels(other);
        }
    }
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;
    Image& operator=(const Image& other) {
        if (this == &other) return *this;
        resizeForOverwrite(other.width, other.height);  // every pixel is copied next
        copyPixels(other);
        return *this;
    }

    // Same pixel count: only the shape changes and the pixels stay.
    // Otherwise a fresh zero-filled array.
    void resize(std::int32_t w, std::int32_t h) {
        if (pixelCount(w, h) == size()) {
            width = w;
            height = h;
            return;
        }
        data.reset();
        width = 0;
        height = 0;
        allocate(w, h);
    }

    // As resize, but a fresh array is left unfilled: only for callers that
    // write every pixel before anything reads it.
    void resizeForOverwrite(std::int32_t w, std::int32_t h) {
        if (pixelCount(w, h) == size()) {
            width = w;
            height = h;
            return;
        }
        data.reset();
        width = 0;
        height = 0;
        allocate(w, h, false);
    }

    // A picture of w x h pixels whose contents the caller writes in full.
    static Image forOverwrite(std::int32_t w, std::int32_t h) {
        Image img;
        img.allocate(w, h, false);
        return img;
    }

    void clear() {
        data.reset();
        width = 0;
        height = 0;
    }

    bool empty() const { return width == 0 || height == 0; }
    std::size_t size() const { return pixelCount(width, height); }
    T* pixels() { return data.get(); }
    const T* pixels() const { return data.get(); }
    T& operator[](std::size_t i) { return data[i]; }
    const T& operator[](std::size_t i) const { return data[i]; }
    T& at(std::int32_t x, std::int32_t y) { return data[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    const T& at(std::int32_t x, std::int32_t y) const {
        return data[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    bool sameSize(std::int32_t w, std::int32_t h) const { return width == w && height == h; }
    template <typename U>
    bool sameSize(const Image<U>& o) const { return width == o.width && height == o.height; }

private:
    static std::size_t pixelCount(std::int32_t w, std::int32_t h) {
        if (w <= 0 || h <= 0) return 0;
        return std::size_t(w) * std::size_t(h);
    }
    // The pixel types are plain bytes with zero as their default, so the array
    // is taken raw and cleared once (in parallel) instead of constructed pixel
    // by pixel and then cleared again.
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    void allocate(std::int32_t w, std::int32_t h, bool zero = true) {
        const std::size_t n = pixelCount(w, h);
        if (n > 0) {
            data.reset(static_cast<T*>(allocatePixelBytes(n * sizeof(T))));
            if (zero) zeroBytes(data.get(), n * sizeof(T));
        }
        width = w;
        height = h;
    }
    void copyPixels(const Image& other) {
        if (other.data && size() > 0)
            copyBytes(data.get(), other.data.get(), size() * sizeof(T));
    }
};

using ColorImage = Image<ColorF>;
using GrayImage = Image<float>;
using ByteImage = Image<ColorB>;

// Single-precision constants used where the formulas name them.
inline constexpr float kLumRed = 0.299f;
inline constexpr float kLumGreen = 0.587f;
inline constexpr float kLumBlue = 0.114f;

inline float luminanceOf(const ColorF& p) {
    return float(double(kLumRed) * p[2] + double(kLumGreen) * p[1] + double(kLumBlue) * p[0]);
}

inline std::uint8_t toByte(float x) {
    if (x > 1.0f) return 255;
    if (!(x >= 0.0f)) return 0;  // below 0, or not a number
    return std::uint8_t(int(double(x) * 255.0 + 0.5));
}

GrayImage luminance(const ColorImage& in);
ByteImage toByteImage(const ColorImage& in);
// toByteImage into an existing picture (resized to the input's size), so a
// caller that keeps its byte picture from run to run reuses the array.
void toByteImageInto(const ColorImage& in, ByteImage& out);
ColorImage toColorImage(const ByteImage& in);
std::vector<float> gaussianKernel1D(float sigma);
GrayImage gaussianKernel2D(float sigma);
double gaussianWeight(float d, float s);
