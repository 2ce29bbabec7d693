#pragma once

#include <cmath>

namespace korvanta {

// Three single-precision values: an sRGB colour (red, green, blue), an Oklab colour (L, a, b) or a
// median colour (Lr, a, b), with the little vector arithmetic the colour maths needs.
struct Float3 {
    float x = 0;
    float y = 0;
    float z = 0;

    friend Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Float3 operator*(Float3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
    friend Float3 operator*(float k, Float3 a) { return {a.x * k, a.y * k, a.z * k}; }
    friend Float3 operator/(Float3 a, float k) { return {a.x / k, a.y / k, a.z / k}; }
    friend bool operator==(const Float3&, const Float3&) = default;

    static float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    float lengthSquared() const { return dot(*this, *this); }
    float length() const { return std::sqrt(lengthSquared()); }
};

} // namespace korvanta
