// 4 x 4 single-precision matrices: row-major (m[row][column]), points are row
// vectors multiplied on the left, left-handed view conventions.
#pragma once

struct Matrix {
    float m[4][4];
};

// out = a x b; out may be a or b. Returns out.
Matrix* Matrix_Multiply(Matrix* out, const Matrix* a, const Matrix* b);

// out = a x b written in place; meant for an out distinct from a and b (an
// aliased call still gets the right product, by way of a copy).
void Matrix_Product(Matrix* out, const Matrix* a, const Matrix* b);

// eye, target and up are three floats each. Degenerate input (eye on target,
// up along the view) gives non-finite terms.
void Matrix_BuildLookAt(Matrix* out, const float* eye, const float* target, const float* up);

void Matrix_BuildRotationZ(Matrix* out, float degrees);

// The projections map depth near..far to 0..1 and give the identity when
// a size (or the field of view) is 0 or near equals far.
void Matrix_BuildPerspectiveFOV(Matrix* out, float fovRadians, float aspect, float zNear, float zFar);
void Matrix_BuildPerspective(Matrix* out, float width, float height, float zNear, float zFar);
void Matrix_BuildOrtho(Matrix* out, float width, float height, float zNear, float zFar);

// Scale, then rotate about x, y and z (radians), then translate.
void Matrix_Build(Matrix* out, float x, float y, float z, float rx, float ry, float rz, float sx, float sy, float sz);
