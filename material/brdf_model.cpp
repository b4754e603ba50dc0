#include "material/brdf_model.h"

#include <chrono>

BrdfModel::BrdfModel()
    : lightDirections(std::size_t(lightSampleCount)),
      lightColors(lightSampleCount, 1),
      random(clockSeed()) {}

std::uint32_t BrdfModel::clockSeed() {
    // Nanoseconds folded into 32 bits, so that two Inpaints within one second
    // still draw different lights.
    const auto ticks = std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    return std::uint32_t(ticks ^ (ticks >> 32));
}

void BrdfModel::setReflectance(float rhoD, float rhoS, float rms) {
    BRDF_RHOD = rhoD;
    BRDF_RHOS = rhoS;
    BRDF_RMS = rms;
}

void BrdfModel::setGains(float red, float green, float blue) {
    BRDF_GAIN_R = red;
    BRDF_GAIN_G = green;
    BRDF_GAIN_B = blue;
}
