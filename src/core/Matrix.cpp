/*
 * Builds and multiplies 4 x 4 transforms without keeping state between calls. The sparse builders
 * clear the caller's matrix and then write only its nonzero terms, while look-at and the combined
 * transform assign all sixteen at once. Both perspective builders end in one shared depth step,
 * and the projections test their divisors before dividing.
 */
#include "core/Matrix.h"

#include <cmath>
#include <cstring>

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 Sub(const float* a, const float* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec3 a, const float* b) { return a.x * b[0] + a.y * b[1] + a.z * b[2]; }

Vec3 Normalise(Vec3 v)
{
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

void Zero(Matrix* out) { memset(out, 0, sizeof *out); }

void Identity(Matrix* out)
{
    Zero(out);
    for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
}

// Shared depth terms of the two perspective builders.
void SetPerspectiveDepth(Matrix* out, float zNear, float zFar)
{
    out->m[2][2] = zFar / (zFar - zNear);
    out->m[2][3] = 1.0f;
    out->m[3][2] = -zNear * zFar / (zFar - zNear);
}

}  // namespace

void Matrix_Product(Matrix* out, const Matrix* a, const Matrix* b)
{
    // Writing in place would overwrite inputs that later terms still read. The detour calls back
    // here with a local output, so it goes only one level deep.
    if (out == a || out == b) {
        Matrix_Multiply(out, a, b);
        return;
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                           a->m[i][3] * b->m[3][j];
}

Matrix* Matrix_Multiply(Matrix* out, const Matrix* a, const Matrix* b)
{
    Matrix product;
    Matrix_Product(&product, a, b);
    *out = product;
    return out;
}

void Matrix_BuildLookAt(Matrix* out, const float* eye, const float* target, const float* up)
{
    // The order matters: x is built from z, and y from both. Crossing with y makes the axes
    // perpendicular even when up is tilted towards the view.
    const Vec3 z = Normalise(Sub(target, eye));
    const Vec3 x = Normalise(Cross(Normalise({up[0], up[1], up[2]}), z));
    const Vec3 y = Normalise(Cross(z, x));
    *out = {{{x.x, y.x, z.x, 0.0f},
             {x.y, y.y, z.y, 0.0f},
             {x.z, y.z, z.z, 0.0f},
             {-Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1.0f}}};
}

// At 90 degrees the row vector (1, 0) becomes (0, -1).
void Matrix_BuildRotationZ(Matrix* out, float degrees)
{
    const float theta = degrees * 0.017453292f;
    const float c = std::cos(theta), s = std::sin(theta);
    Zero(out);
    out->m[0][0] = c;
    out->m[0][1] = -s;
    out->m[1][0] = s;
    out->m[1][1] = c;
    out->m[2][2] = 1.0f;
    out->m[3][3] = 1.0f;
}

void Matrix_BuildPerspectiveFOV(Matrix* out, float fovRadians, float aspect, float zNear, float zFar)
{
    if (fovRadians == 0.0f || aspect == 0.0f || zNear == zFar) return Identity(out);
    // A field of view of 90 degrees gives e = 1; aspect 2 then halves the x scale.
    const float e = 1.0f / std::tan(fovRadians / 2.0f);
    Zero(out);
    out->m[0][0] = e / aspect;
    out->m[1][1] = e;
    SetPerspectiveDepth(out, zNear, zFar);
}

void Matrix_BuildPerspective(Matrix* out, float width, float height, float zNear, float zFar)
{
    if (width == 0.0f || height == 0.0f || zNear == zFar) return Identity(out);
    Zero(out);
    // The size is measured at the near plane: with width 4 and near 2, the point x = 2, z = 2
    // lands on 1 after the divide.
    out->m[0][0] = 2.0f * zNear / width;
    out->m[1][1] = 2.0f * zNear / height;
    SetPerspectiveDepth(out, zNear, zFar);
}

void Matrix_BuildOrtho(Matrix* out, float width, float height, float zNear, float zFar)
{
    if (width == 0.0f || height == 0.0f || zNear == zFar) return Identity(out);
    Zero(out);
    out->m[0][0] = 2.0f / width;
    out->m[1][1] = 2.0f / height;
    out->m[2][2] = 1.0f / (zFar - zNear);
    // Moves near to depth 0; w stays 1, so depth is linear.
    out->m[3][2] = zNear / (zNear - zFar);
    out->m[3][3] = 1.0f;
}

void Matrix_Build(Matrix* out, float x, float y, float z, float rx, float ry, float rz, float sx, float sy, float sz)
{
    const float sa = std::sin(rx), ca = std::cos(rx), sb = std::sin(ry), cb = std::cos(ry);
    const float sc = std::sin(rz), cc = std::cos(rz);
    *out = {{{(cc * cb - sc * sa * sb) * sx, (sc * cb + sa * cc * sb) * sy, -sb * ca * sz, 0},
             {-sc * ca * sx, cc * ca * sy, sa * sz, 0},
             {(sc * sa * cb + cc * sb) * sx, (-sa * cc * cb + sc * sb) * sy, cb * ca * sz, 0},
             {x, y, z, 1}}};
}
