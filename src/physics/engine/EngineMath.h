// The engine's single-precision records: vectors, rotations, transforms,
// sweeps and the small operations on them. Everything here is inline: these
// sit on every hot path of the engine.
#pragma once

#include <cmath>
#include <cstdint>

namespace physics {

constexpr float b2_epsilon = 1.1920929e-7f;
constexpr float b2_pi = 3.14159265359f;

struct b2Vec2 {
    float x = 0.0f, y = 0.0f;

    constexpr b2Vec2() = default;
    constexpr b2Vec2(float xIn, float yIn) : x(xIn), y(yIn) {}

    void SetZero() { x = y = 0.0f; }
    void Set(float xIn, float yIn) { x = xIn, y = yIn; }
    b2Vec2 operator-() const { return {-x, -y}; }
    void operator+=(b2Vec2 v) { x += v.x, y += v.y; }
    void operator-=(b2Vec2 v) { x -= v.x, y -= v.y; }
    void operator*=(float a) { x *= a, y *= a; }
    float Length() const { return std::sqrt(x * x + y * y); }
    float LengthSquared() const { return x * x + y * y; }

    // Makes this a unit vector and returns the old length; a vector shorter
    // than epsilon has no direction and stays as it is (length 0).
    float Normalize()
    {
        const float length = Length();
        if (length < b2_epsilon) return 0.0f;
        const float inv = 1.0f / length;
        x *= inv, y *= inv;
        return length;
    }
};

inline b2Vec2 operator+(b2Vec2 a, b2Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline b2Vec2 operator-(b2Vec2 a, b2Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline b2Vec2 operator*(float s, b2Vec2 v) { return {s * v.x, s * v.y}; }
inline bool operator==(b2Vec2 a, b2Vec2 b) { return a.x == b.x && a.y == b.y; }
inline float b2Dot(b2Vec2 a, b2Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float b2Cross(b2Vec2 a, b2Vec2 b) { return a.x * b.y - a.y * b.x; }
// The vector turned a quarter clockwise and scaled: v × s.
inline b2Vec2 b2Cross(b2Vec2 v, float s) { return {s * v.y, -s * v.x}; }
// The vector turned a quarter anticlockwise and scaled: s × v.
inline b2Vec2 b2Cross(float s, b2Vec2 v) { return {-s * v.y, s * v.x}; }
// Neither NaN nor infinite.
inline bool b2IsValid(float x) { return std::isfinite(x); }
inline float b2Distance(b2Vec2 a, b2Vec2 b) { return (b - a).Length(); }
inline float b2DistanceSquared(b2Vec2 a, b2Vec2 b) { return (b - a).LengthSquared(); }
template <typename T>
inline T b2MaxOf(T a, T b) { return a > b ? a : b; }
template <typename T>
inline T b2MinOf(T a, T b) { return a < b ? a : b; }
inline b2Vec2 b2Min(b2Vec2 a, b2Vec2 b) { return {b2MinOf(a.x, b.x), b2MinOf(a.y, b.y)}; }
inline b2Vec2 b2Max(b2Vec2 a, b2Vec2 b) { return {b2MaxOf(a.x, b.x), b2MaxOf(a.y, b.y)}; }

// A rotation as its sine and cosine.
struct b2Rot {
    float s = 0.0f, c = 1.0f;

    constexpr b2Rot() = default;
    explicit b2Rot(float angle) { Set(angle); }
    void Set(float angle) { s = std::sin(angle), c = std::cos(angle); }
    void SetIdentity() { s = 0.0f, c = 1.0f; }
    float GetAngle() const { return std::atan2(s, c); }
};

inline b2Vec2 b2Mul(b2Rot q, b2Vec2 v) { return {q.c * v.x - q.s * v.y, q.s * v.x + q.c * v.y}; }
inline b2Vec2 b2MulT(b2Rot q, b2Vec2 v) { return {q.c * v.x + q.s * v.y, -q.s * v.x + q.c * v.y}; }
// The rotation r seen from q's frame: q⁻¹·r.
inline b2Rot b2MulT(b2Rot q, b2Rot r)
{
    b2Rot qr;
    qr.s = q.c * r.s - q.s * r.c;
    qr.c = q.c * r.c + q.s * r.s;
    return qr;
}

struct b2Transform {
    b2Vec2 p;
    b2Rot q;

    constexpr b2Transform() = default;
    b2Transform(b2Vec2 position, b2Rot rotation) : p(position), q(rotation) {}
    void Set(b2Vec2 position, float angle) { p = position, q.Set(angle); }
};

inline b2Vec2 b2Mul(const b2Transform& xf, b2Vec2 v) { return b2Mul(xf.q, v) + xf.p; }
inline b2Vec2 b2MulT(const b2Transform& xf, b2Vec2 v) { return b2MulT(xf.q, v - xf.p); }
// B's transform in A's frame.
inline b2Transform b2MulT(const b2Transform& A, const b2Transform& B)
{
    return {b2MulT(A.q, B.p - A.p), b2MulT(A.q, B.q)};
}

// The motion of a body's centre of mass over one step: from (c0, a0) at
// the fraction alpha0 of the step to (c, a) at its end.
struct b2Sweep {
    b2Vec2 localCenter, c0, c;
    float a0 = 0.0f, a = 0.0f;
    float alpha0 = 0.0f;

    // The body's transform at the fraction beta of the step.
    void GetTransform(b2Transform* xf, float beta) const
    {
        xf->p = (1.0f - beta) * c0 + beta * c;
        xf->q.Set((1.0f - beta) * a0 + beta * a);
        xf->p -= b2Mul(xf->q, localCenter);
    }

    // Moves the start of the sweep forward to the fraction alpha.
    void Advance(float alpha)
    {
        const float beta = (alpha - alpha0) / (1.0f - alpha0);
        c0 += beta * (c - c0);
        a0 += beta * (a - a0);
        alpha0 = alpha;
    }

    // Shifts both angles by whole turns so that a0 lies in [0, 2π).
    void Normalize()
    {
        constexpr float twoPi = 2.0f * b2_pi;
        const float d = twoPi * std::floor(a0 / twoPi);
        a0 -= d;
        a -= d;
    }
};

}  // namespace physics
