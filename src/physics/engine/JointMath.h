// The small matrices the joint solvers invert. A singular matrix gives a
// zero solution, never an error: a joint between bodies without mass then
// applies nothing.
#pragma once

#include "physics/engine/EngineMath.h"

namespace physics {

struct b2Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr b2Vec3() = default;
    constexpr b2Vec3(float xIn, float yIn, float zIn) : x(xIn), y(yIn), z(zIn) {}
    void SetZero() { x = y = z = 0.0f; }
    b2Vec3 operator-() const { return {-x, -y, -z}; }
    void operator+=(b2Vec3 v) { x += v.x, y += v.y, z += v.z; }
    void operator*=(float a) { x *= a, y *= a, z *= a; }
};

inline float b2Dot(b2Vec3 a, b2Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline b2Vec3 b2Cross(b2Vec3 a, b2Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The reciprocal, or 0 for 0.
inline float b2InvOrZero(float det) { return det != 0.0f ? 1.0f / det : 0.0f; }
// The reciprocal of a positive value, else 0.
inline float b2InvOrZeroPositive(float value) { return value > 0.0f ? 1.0f / value : 0.0f; }

// A row made a damped spring: the softness γ and the bias for the
// position error, from the row's effective mass m, the frequency in Hz and
// the damping ratio over a step of h.
struct b2SoftRow {
    float gamma = 0.0f;
    float bias = 0.0f;
};
inline b2SoftRow b2MakeSoftRow(float m, float hz, float dampingRatio, float h, float err, bool positiveOnly = false)
{
    const float omega = 6.2831855f * hz;
    const float d = 2.0f * m * dampingRatio * omega;
    const float k = m * omega * omega;
    b2SoftRow row;
    row.gamma = h * (d + h * k);
    row.gamma = positiveOnly ? b2InvOrZeroPositive(row.gamma) : b2InvOrZero(row.gamma);
    row.bias = err * h * k * row.gamma;
    return row;
}

struct b2Mat22 {
    b2Vec2 ex, ey;

    // The inverse; a singular matrix gives the zero matrix.
    b2Mat22 GetInverse() const
    {
        const float det = b2InvOrZero(ex.x * ey.y - ey.x * ex.y);
        return {{det * ey.y, -det * ex.y}, {-det * ey.x, det * ex.x}};
    }

    b2Vec2 Solve(b2Vec2 b) const
    {
        const float det = b2InvOrZero(ex.x * ey.y - ey.x * ex.y);
        return {det * (ey.y * b.x - ey.x * b.y), det * (ex.x * b.y - ex.y * b.x)};
    }
};

// The effective mass matrix of a point held at the lever arms rA and rB of
// bodies with inverse masses mA, mB and inverse inertias iA, iB (not yet
// inverted).
inline b2Mat22 b2PointMassMatrix(float mA, float mB, float iA, float iB, b2Vec2 rA, b2Vec2 rB)
{
    b2Mat22 K;
    K.ex.x = mA + mB + iA * rA.y * rA.y + iB * rB.y * rB.y;
    K.ex.y = -iA * rA.x * rA.y - iB * rB.x * rB.y;
    K.ey.x = K.ex.y;
    K.ey.y = mA + mB + iA * rA.x * rA.x + iB * rB.x * rB.x;
    return K;
}

inline b2Vec2 b2Mul(const b2Mat22& m, b2Vec2 v) { return {m.ex.x * v.x + m.ey.x * v.y, m.ex.y * v.x + m.ey.y * v.y}; }

struct b2Mat33 {
    b2Vec3 ex, ey, ez;

    // The upper-left 2×2 block solved on its own.
    b2Vec2 Solve22(b2Vec2 b) const
    {
        return b2Mat22{{ex.x, ex.y}, {ey.x, ey.y}}.Solve(b);
    }

    b2Vec3 Solve33(b2Vec3 b) const
    {
        const float det = b2InvOrZero(b2Dot(ex, b2Cross(ey, ez)));
        return {det * b2Dot(b, b2Cross(ey, ez)), det * b2Dot(ex, b2Cross(b, ez)), det * b2Dot(ex, b2Cross(ey, b))};
    }

    // The inverse of the upper-left block, the rest zero.
    b2Mat33 GetInverse22() const
    {
        const float det = b2InvOrZero(ex.x * ey.y - ey.x * ex.y);
        return {{det * ey.y, -det * ex.y, 0.0f}, {-det * ey.x, det * ex.x, 0.0f}, {}};
    }

    b2Vec3 operator*(b2Vec3 v) const
    {
        return {ex.x * v.x + ey.x * v.y + ez.x * v.z, ex.y * v.x + ey.y * v.y + ez.y * v.z,
                ex.z * v.x + ey.z * v.y + ez.z * v.z};
    }

    // The inverse of the whole matrix, taken as symmetric.
    b2Mat33 GetSymInverse33() const
    {
        const float det = b2InvOrZero(b2Dot(ex, b2Cross(ey, ez)));
        const float a11 = ex.x, a12 = ey.x, a13 = ez.x, a22 = ey.y, a23 = ez.y, a33 = ez.z;
        b2Mat33 m;
        m.ex = {det * (a22 * a33 - a23 * a23), det * (a13 * a23 - a12 * a33), det * (a12 * a23 - a13 * a22)};
        m.ey = {m.ex.y, det * (a11 * a33 - a13 * a13), det * (a13 * a12 - a11 * a23)};
        m.ez = {m.ex.z, m.ey.z, det * (a11 * a22 - a12 * a12)};
        return m;
    }
};

}  // namespace physics
