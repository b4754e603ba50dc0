#include "material/brdf_model.h"

#include <ctime>

BrdfModel::BrdfModel()
    : lightDirections(std::size_t(lightSampleCount)),
      lightColors(lightSampleCount, 1),
      random(std::uint32_t(std::time(nullptr))) {}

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
