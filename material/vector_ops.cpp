// Small-vector arithmetic of the shading. Every sum and product is formed in
// double and only the result of an operation is rounded to float, so the
// shading does not depend on how the compiler orders float operations.

#include <cmath>

#include "material/brdf_model.h"

float dot(const Vec3& a, const Vec3& b) {
    return float(double(a.x) * double(b.x) + double(a.y) * double(b.y) + double(a.z) * double(b.z));
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return Vec3{float(double(a.y) * double(b.z) - double(a.z) * double(b.y)),
                float(double(a.z) * double(b.x) - double(a.x) * double(b.z)),
                float(double(a.x) * double(b.y) - double(a.y) * double(b.x))};
}

// A zero vector gives not-a-number elements; callers that can meet one test
// the length first.
Vec3 normalize(const Vec3& a) {
    const double inv =
        1.0 / std::sqrt(double(a.x) * double(a.x) + double(a.y) * double(a.y) + double(a.z) * double(a.z));
    return Vec3{float(double(a.x) * inv), float(double(a.y) * inv), float(double(a.z) * inv)};
}

// The sum is a vector of its own and is rounded before it is normalised.
Vec3 normalizedSum(const Vec3& a, const Vec3& b) {
    return normalize(Vec3{float(double(a.x) + double(b.x)), float(double(a.y) + double(b.y)),
                          float(double(a.z) + double(b.z))});
}

// Rotation matrix of the unit quaternion (cos(angle/2), sin(angle/2) axis).
// The scalar part is kept as a float; the vector part stays in double.
Mat3 rotationAboutAxis(float angle, const Vec3& axis) {
    const double half = double(angle) * 0.5;
    const double a = double(float(std::cos(half)));
    const double s = std::sin(half);
    const double qx = s * double(axis.x), qy = s * double(axis.y), qz = s * double(axis.z);
    const double aa = a * a, xx = qx * qx, yy = qy * qy, zz = qz * qz;
    Mat3 m;
    m.m[0] = float(aa + xx - yy - zz);
    m.m[1] = float(2.0 * (qx * qy - a * qz));
    m.m[2] = float(2.0 * (qx * qz + a * qy));
    m.m[3] = float(2.0 * (qx * qy + a * qz));
    m.m[4] = float(aa + yy - xx - zz);
    m.m[5] = float(2.0 * (qy * qz - a * qx));
    m.m[6] = float(2.0 * (qx * qz - a * qy));
    m.m[7] = float(2.0 * (qy * qz + a * qx));
    m.m[8] = float(aa + zz - xx - yy);
    return m;
}

Vec3 transform(const Mat3& m, const Vec3& a) {
    const auto row = [&](int k) {
        return float(double(m.m[3 * k]) * double(a.x) + double(m.m[3 * k + 1]) * double(a.y) +
                     double(m.m[3 * k + 2]) * double(a.z));
    };
    return Vec3{row(0), row(1), row(2)};
}
