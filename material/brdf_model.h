#pragma once
// The object's replacement reflectance (isotropic Ward) and the environment
// lights it is lit by.

#include <array>
#include <cstdint>
#include <vector>

#include "core/image.h"
#include "core/random15.h"

inline constexpr std::int32_t lightSampleCount = 200;
// The BRDF page's view distance when it opens.
inline constexpr float kInitialViewDistance = 600.0f;

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Mat3 {
    std::array<float, 9> m{};  // row after row
};

float dot(const Vec3& a, const Vec3& b);
Vec3 cross(const Vec3& a, const Vec3& b);
Vec3 normalize(const Vec3& a);
Vec3 normalizedSum(const Vec3& a, const Vec3& b);
Mat3 rotationAboutAxis(float angle, const Vec3& axis);
Vec3 transform(const Mat3& m, const Vec3& a);

class BrdfModel {
public:
    float BRDF_RHOD = 0.29f;
    float BRDF_RHOS = 0.083f;
    float BRDF_RMS = 0.082f;
    float BRDF_GAIN_R = 1.0f;
    float BRDF_GAIN_G = 1.0f;
    float BRDF_GAIN_B = 1.0f;
    std::vector<Vec3> lightDirections;
    ColorImage lightColors;
    float probeRadius = 0.0f;
    float probeCenterX = 0.0f;
    float probeCenterY = 0.0f;
    Random15 random;  // seeded with the time at construction
    // The seed the current lights were drawn from: sampling again from it
    // gives the same lights, which is how a project brings them back.
    std::uint32_t LIGHT_SEED = 0;
    // Where the viewer stood for the BRDF picture last rendered.
    float VIEW_DISTANCE = kInitialViewDistance;

    BrdfModel();

    void setReflectance(float rhoD, float rhoS, float rms);
    void setGains(float red, float green, float blue);
    // Draws the lights with the generator as it stands, and records where it
    // stood in LIGHT_SEED.
    void sampleLights(const ColorImage& picture);
    // The same from a given seed.
    void sampleLights(const ColorImage& picture, std::uint32_t seed);
    // The user's Inpaint: lights from a new seed taken from the clock.
    void sampleNewLights(const ColorImage& picture);
    static std::uint32_t clockSeed();
};
