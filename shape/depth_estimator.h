#pragma once
// Depth of the object from its shading: photoreceptor response, bilateral
// smoothing inside the matte, inverse response, then gradients and normals.

#include <cstdint>
#include <memory>

#include "core/image.h"
#include "core/work_progress.h"

// The pictures a depth run leaves: the filtered response F, the gradients
// and the normals, each resized to the matte's size.
struct DepthPictures {
    GrayImage& filteredResponse;
    ColorImage& gradients;
    ColorImage& normals;
};

class DepthEstimator {
public:
    std::unique_ptr<GrayImage> response;  // R of every pixel, replaced on every run
    std::unique_ptr<GrayImage> depth;     // D of every pixel, replaced on every run
    float spatialVariance = 0.004f;       // DEPTH_VARS
    float intensityVariance = 0.1f;       // DEPTH_VARL
    float responseExponent = 0.73f;       // DEPTH_RESPONSE
    float semiSaturation = 0.0f;
    std::int32_t reshapeIterations = 1;   // DEPTH_RESHAPE
    // DEPTH_EXACT: always the tap-by-tap filter, however long it takes.
    bool exactFilter = false;

    void setParameters(float spatial, float intensity, float exponent, std::int32_t reshapePasses);

    // The whole pipeline; doDepth is the document's DO_DEPTH flag. Returns
    // false and touches nothing when the luminance and the matte differ in
    // size (a matte of another picture must never be read). The filter
    // reports its rows or steps to progress; a stop asked there ends the run
    // early with false, DO_DEPTH clear and the results incomplete.
    bool run(const GrayImage& luminance, const ByteImage& matte, const DepthPictures& results, bool& doDepth,
             WorkProgress* progress = nullptr);

    // The steps of run. Each expects its images to share the matte's size
    // and does nothing when they do not.
    void computeResponse(const GrayImage& luminance, const ByteImage& matte);
    // The bilateral step in the form chooseDepthFilter picks (the grid
    // filter for wide windows unless exactFilter is set).
    bool smoothResponse(const ByteImage& matte, GrayImage& filteredResponse, WorkProgress* progress = nullptr);
    // The tap-by-tap filter itself. Both return false when stopped.
    bool bilateralFilter(const ByteImage& matte, GrayImage& filteredResponse, WorkProgress* progress = nullptr);
    void invertResponse(const GrayImage& filteredResponse, const ByteImage& matte);
    void computeGradients(ColorImage& gradientImage, const ByteImage& matte);
    void computeNormals(const ColorImage& gradientImage, ColorImage& normalImage, const ByteImage& matte);
    float reshape(float x) const;

    // The "Depth" picture: trunc(255 F) grey inside the matte, black outside.
    static void renderDepthDisplay(const GrayImage& filteredResponse, const ByteImage& matte,
                                   ByteImage& display);
};
