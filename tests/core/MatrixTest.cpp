/*
 * Checks matrix products and the look-at, rotation and projection builders against expected values
 * written out by hand. Each test builds into a local matrix and passes it to one
 * element-by-element comparison. The expected values fix the conventions: vectors are rows, so
 * translation sits in the last row and the left factor applies first.
 */
#include "core/Matrix.h"

#include <gtest/gtest.h>

#include <numbers>

namespace matrix_test {

namespace {

// The tolerance is absolute, whatever the element's size. A mismatch doesn't stop the loops, so
// one run reports each wrong element.
void ExpectMatrix(const Matrix& actual, const Matrix& expected)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(actual.m[i][j], expected.m[i][j], 1e-6) << "m[" << i << "][" << j << "]";
}

const Matrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

TEST(Matrix, ProductAndMultiply)
{
    const Matrix a = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    // Row 0 times column 0: 1*1 + 2*5 + 3*9 + 4*13 = 90.
    const Matrix squared = {{{90, 100, 110, 120}, {202, 228, 254, 280}, {314, 356, 398, 440}, {426, 484, 542, 600}}};
    // A translation applied after a scale: row vectors, so scale x translate.
    const Matrix scale = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}};
    const Matrix translate = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
    // The offset stays 5, 6, 7; with the factors swapped it would be scaled to 10, 18, 28.
    const Matrix scaleThenTranslate = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}}};

    Matrix out;
    Matrix_Product(&out, &a, &a);
    ExpectMatrix(out, squared);
    Matrix_Product(&out, &scale, &translate);
    ExpectMatrix(out, scaleThenTranslate);

    // Multiply may write over its first operand.
    Matrix inPlace = a;
    EXPECT_EQ(Matrix_Multiply(&inPlace, &inPlace, &a), &inPlace);
    ExpectMatrix(inPlace, squared);
    inPlace = scale;
    Matrix_Multiply(&inPlace, &inPlace, &translate);
    ExpectMatrix(inPlace, scaleThenTranslate);
}

TEST(Matrix, LookAt)
{
    struct Case {
        float eye[3], target[3], up[3];
        Matrix expected;
    };
    // The last row is minus the eye's dot product with each view axis, hence -2, -3, -1 in the
    // second case.
    const Case cases[] = {
        // Looking down +z from z = -10: the view is a plain shift.
        {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 10, 1}}}},
        // Looking down +x with z up (given unnormalised): x' = y, y' = z, z' = x.
        {{1, 2, 3}, {2, 2, 3}, {0, 0, 5}, {{{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {-2, -3, -1, 1}}}},
    };
    for (const Case& c : cases) {
        Matrix out;
        Matrix_BuildLookAt(&out, c.eye, c.target, c.up);
        ExpectMatrix(out, c.expected);
    }
}

TEST(Matrix, RotationZ)
{
    Matrix out;
    // Angles are in degrees. The 90 and 30 cases pin the sign of the sine, which 180 can't show.
    Matrix_BuildRotationZ(&out, 90);
    ExpectMatrix(out, {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    Matrix_BuildRotationZ(&out, 180);
    ExpectMatrix(out, {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    Matrix_BuildRotationZ(&out, 30);
    ExpectMatrix(out, {{{0.8660254f, -0.5f, 0, 0}, {0.5f, 0.8660254f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
}

TEST(Matrix, Projections)
{
    Matrix out;
    // Depth: near maps to 0 and far to 1 in each.
    Matrix_BuildOrtho(&out, 2, 4, 1, 11);
    ExpectMatrix(out, {{{1, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.1f, 0}, {0, 0, -0.1f, 1}}});
    Matrix_BuildPerspective(&out, 2, 4, 1, 3);
    // Depth is (1.5z - 1.5) / z, as w takes z: 0 at z = 1 and 1 at z = 3.
    ExpectMatrix(out, {{{1, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1.5f, 1}, {0, 0, -1.5f, 0}}});
    // This angle is in radians: 1 / tan(45 degrees) = 1 scales y, and dividing by the aspect of 2
    // gives 0.5 for x.
    Matrix_BuildPerspectiveFOV(&out, std::numbers::pi_v<float> / 2, 2, 1, 3);
    ExpectMatrix(out, {{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.5f, 1}, {0, 0, -1.5f, 0}}});

    // Degenerate sizes give the identity.
    using Builder = void (*)(Matrix*, float, float, float, float);
    const Builder builders[] = {Matrix_BuildOrtho, Matrix_BuildPerspective, Matrix_BuildPerspectiveFOV};
    // Zero first size, zero second size, then near equal to far. For the FOV builder the first two
    // are the angle and the aspect.
    const float degenerate[][4] = {{0, 4, 1, 3}, {2, 0, 1, 3}, {2, 4, 5, 5}};
    for (Builder build : builders) {
        for (const auto& args : degenerate) {
            // Starts as all zeros, so a builder that returned without writing would fail the
            // identity check.
            Matrix m = {};
            build(&m, args[0], args[1], args[2], args[3]);
            ExpectMatrix(m, kIdentity);
        }
    }
}

}  // namespace

}  // namespace matrix_test
