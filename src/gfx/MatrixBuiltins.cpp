// The matrix built-ins: the three transforms as arrays of 16 reals, the
// standard builders, products, inverses and point transforms, and the
// script-side matrix stack.
#include "gfx/Builtins3D.h"
#include "gfx/Graphics.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
// The highest index in the stack, not its size: with the base entry there are 51 matrices, and 50
// pushes fit.
constexpr int32_t kStackTop = 50;

struct MatrixStack {
    Matrix entries[kStackTop + 1];
    // Index of the top entry, which is also the number of pushed levels. Entry 0 is the base and
    // remains when nothing is pushed.
    int32_t count = 0;
};
MatrixStack g_stack;

// A true answer also means arr is not null, so callers can read its length straight afterwards.
bool IsArray(const RValue& v) { return RValue_GetKind(&v) == RV_ARRAY && v.arr; }
bool IsMatrixArray(const RValue& v) { return IsArray(v) && v.arr->length == 16; }

// The caller must have checked for 16 elements. They fill the matrix row by row: element 13 goes
// to m[3][1]. Each real is narrowed to float, so reading a matrix back can give slightly different
// numbers.
Matrix FromArray(const RValue& v)
{
    Matrix m;
    float* out = &m.m[0][0];
    for (int32_t i = 0; i < 16; ++i) out[i] = static_cast<float>(RValue_ToReal(&v.arr->items[i]));
    return m;
}

void Result_Matrix(RValue& result, const Matrix& m)
{
    double values[16];
    const float* in = &m.m[0][0];
    for (int32_t i = 0; i < 16; ++i) values[i] = in[i];
    Result_Reals(result, values, 16);
}

float ArgF(RValue* args, int32_t i) { return static_cast<float>(QZGR(args, i)); }

void F_MatrixGet(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t kind = QZGI32(args, 0);
    if (kind < MATRIX_VIEW || kind > MATRIX_WORLD) return Error_Raise("Illegal matrix type");
    const Transforms& t = g_Transforms;
    Result_Matrix(result, kind == MATRIX_VIEW ? t.view : kind == MATRIX_PROJECTION ? t.projection : t.world);
}

// The view is derived from the new matrices; a new view matrix is read
// with y mirrored, as drawing through the view flips it.
void Matrix_FromValue(int32_t kind, const RValue& value)
{
    // All checks come before SetMatrix, so a rejected value leaves the transforms as they were.
    if (kind < MATRIX_VIEW || kind > MATRIX_WORLD) return Error_Raise("Illegal matrix type");
    if (!IsArray(value)) return Error_Raise("Illegal argument type, expecting matrix");
    if (value.arr->length != 16) return Error_Raise("Illegal matrix");
    const Matrix m = FromArray(value);
    Graphics::SetMatrix(kind, m);
    // A new projection is combined with the current view as it stands, without the mirroring used
    // below. A world matrix ends at the next line, as the view does not depend on it.
    if (kind == MATRIX_PROJECTION) Graphics::SetViewFromMatrices(g_Transforms.view, m, nullptr, nullptr);
    if (kind != MATRIX_VIEW) return;
    // An identity with -1 at m[1][1] changes only the sign of y. The product goes into a local
    // matrix, so the projection in g_Transforms stays unmirrored.
    Matrix flip = Matrix_Identity(), mirrored;
    flip.m[1][1] = -1;
    Matrix_Multiply(&mirrored, &g_Transforms.projection, &flip);
    Graphics::SetViewFromMatrices(m, mirrored, nullptr, nullptr);
}

void F_MatrixSet(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { Matrix_FromValue(QZGI32(args, 0), args[1]); }

void F_MatrixBuildIdentity(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Matrix(result, Matrix_Identity());
}

void F_MatrixBuild(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 9) return Error_Raise("Illegal argument count or type");
    Matrix m;
    // Arguments 3 to 5 are angles in degrees, turned into radians with the sign reversed: 90 is
    // passed as about -1.5708.
    Matrix_Build(&m, ArgF(args, 0), ArgF(args, 1), ArgF(args, 2), -ArgF(args, 3) * kDegToRad,
                 -ArgF(args, 4) * kDegToRad, -ArgF(args, 5) * kDegToRad, ArgF(args, 6), ArgF(args, 7), ArgF(args, 8));
    Result_Matrix(result, m);
}

void F_MatrixBuildLookAt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    float v[9];
    for (int32_t i = 0; i < 9; ++i) v[i] = ArgF(args, i);
    Matrix m;
    // The nine numbers go on as three groups of three, in argument order.
    Matrix_BuildLookAt(&m, v, v + 3, v + 6);
    Result_Matrix(result, m);
}

void F_MatrixBuildOrtho(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Matrix m;
    Matrix_BuildOrtho(&m, ArgF(args, 0), ArgF(args, 1), ArgF(args, 2), ArgF(args, 3));
    Result_Matrix(result, m);
}

void F_MatrixBuildPerspective(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const float w = ArgF(args, 0), h = ArgF(args, 1);
    // A perspective projection scales by the reciprocals of width and height, so zero is refused
    // before anything is built.
    if (w == 0 || h == 0)
        return Error_Raise("matrix_build_projection_perspective() - can't have width or height of zero");
    Matrix m;
    Matrix_BuildPerspective(&m, w, h, ArgF(args, 2), ArgF(args, 3));
    Result_Matrix(result, m);
}

void F_MatrixBuildPerspectiveFov(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const float fov = ArgF(args, 0), aspect = ArgF(args, 1);
    if (fov == 0 || aspect == 0)
        return Error_Raise("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    Matrix m;
    // The angle is converted from degrees but, unlike those of matrix_build, keeps its sign: 60
    // becomes about 1.0472.
    Matrix_BuildPerspectiveFOV(&m, fov * kDegToRad, aspect, ArgF(args, 2), ArgF(args, 3));
    Result_Matrix(result, m);
}

void F_MatrixMultiply(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 2 && argc != 3) return Error_Raise("Illegal argument count expected 2 or 3 got %d", argc);
    if (!IsArray(args[0]) || !IsArray(args[1])) return Error_Raise("Illegal argument type expected array");
    if (!IsMatrixArray(args[0]) || !IsMatrixArray(args[1]))
        return Error_Raise("Illegal matrix expected array with 16 elements");
    if (argc == 3 && !IsMatrixArray(args[2]))
        return Error_Raise("matrix_multiply::Illegal result matrix, expecting an array with 16 elements");
    // Both operands are copied before anything is written, so the result array may be one of the
    // operand arrays.
    const Matrix a = FromArray(args[0]), b = FromArray(args[1]);
    Matrix product;
    Matrix_Product(&product, &a, &b);
    if (argc == 2) return Result_Matrix(result, product);
    const float* in = &product.m[0][0];
    RValue* out = args[2].arr->items;
    for (int32_t i = 0; i < 16; ++i) {
        // The old element may own a string or an array, so it is released before being
        // overwritten. In this three-argument form the call's own result is not set.
        RValue_Free(&out[i]);
        Result_Real(out[i], in[i]);
    }
}

// The point is a row vector on the left; the answer has w only when w was given.
void F_MatrixTransformVertex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if ((argc != 4 && argc != 5) || !IsMatrixArray(args[0])) return Error_Raise("Illegal argument type");
    const Matrix m = FromArray(args[0]);
    // Without a given w it is 1, so the bottom row is added as a translation: with an identity
    // matrix whose m[3][0] is 10, the point (1, 2, 3) becomes (11, 2, 3).
    const float p[4] = {ArgF(args, 1), ArgF(args, 2), ArgF(args, 3), argc == 5 ? ArgF(args, 4) : 1.0f};
    double out[4];
    for (int32_t c = 0; c < 4; ++c) out[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + p[3] * m.m[3][c];
    Result_Reals(result, out, argc == 5 ? 4 : 3);
}

void F_MatrixInverse(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 1) return Error_Raise("matrix_inverse: Illegal argument count expected 1 got %d", argc);
    if (!IsArray(args[0])) return Error_Raise("matrix_inverse: Illegal argument type expected array");
    if (args[0].arr->length != 16) return Error_Raise("matrix_inverse: Illegal matrix expected array with 16 elements");
    Matrix m = FromArray(args[0]);
    // When Matrix_Inverse answers false, nothing is written to the result.
    if (Matrix_Inverse(&m)) Result_Matrix(result, m);
}

// The argument is checked before a level is taken, so a rejected call
// leaves the stack as it was.
void F_MatrixStackPush(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    MatrixStack& s = g_stack;
    // At 50 the next entry would lie past the end of the array, so the push is refused.
    if (s.count >= kStackTop) return Error_Raise("matrix_stack_push() - stack is full");
    if (argc == 0) {
        // A push without an argument repeats the top, which can then be replaced by
        // matrix_stack_set and restored by a pop.
        s.entries[s.count + 1] = s.entries[s.count];
        ++s.count;
        return;
    }
    if (argc > 1 || !IsArray(args[0])) return Error_Raise("matrix_stack_push() - argument must be matrix");
    if (args[0].arr->length != 16) return Error_Raise("matrix_stack_push() - matrix not valid");
    const Matrix m = FromArray(args[0]);
    // The new matrix is the left operand and the current top the right; swapping them would change
    // the result. The product goes one entry up, leaving the old top intact for the pop.
    Matrix_Product(&s.entries[s.count + 1], &m, &s.entries[s.count]);
    ++s.count;
}

void F_MatrixStackPop(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    // Popping with nothing pushed does not raise: the count falls to -1 and the reset brings it
    // back to 0 with an identity base. A pop from 1 to 0 keeps the base as it was.
    if (--g_stack.count < 0) Matrix_ResetStack();
}

void F_MatrixStackSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc != 1 || !IsArray(args[0])) return Error_Raise("matrix_stack_set() - expects matrix");
    if (args[0].arr->length != 16) return Error_Raise("matrix_stack_set() - Illegal matrix");
    // Replaces the top without multiplying by the entry below. With nothing pushed this changes
    // the base itself, which later pushes build on until a reset.
    g_stack.entries[g_stack.count] = FromArray(args[0]);
}

void F_MatrixStackClear(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Matrix_ResetStack(); }

void F_MatrixStackTop(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Matrix(result, g_stack.entries[g_stack.count]);
}

void F_MatrixStackIsEmpty(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Empty means no pushed levels; matrix_stack_top still answers with the base then.
    Result_Real(result, g_stack.count == 0 ? 1 : 0);
}

}  // namespace

// Entries above 0 keep old values, which is harmless because a push writes an entry before count
// reaches it.
void Matrix_ResetStack()
{
    g_stack.count = 0;
    g_stack.entries[0] = Matrix_Identity();
}

void Matrix_RegisterBuilders()
{
    Function_Add("matrix_get", F_MatrixGet, 1);
    Function_Add("matrix_set", F_MatrixSet, 2);
    Function_Add("matrix_build_identity", F_MatrixBuildIdentity, 0);
    Function_Add("matrix_build", F_MatrixBuild, 9);
    Function_Add("matrix_build_lookat", F_MatrixBuildLookAt, 9);
    Function_Add("matrix_build_projection_ortho", F_MatrixBuildOrtho, 4);
    Function_Add("matrix_build_projection_perspective", F_MatrixBuildPerspective, 4);
    Function_Add("matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4);
    // Registered with -1; the function itself checks that it got 2 or 3 arguments.
    Function_Add("matrix_multiply", F_MatrixMultiply, -1);
    Function_Add("matrix_transform_vertex", F_MatrixTransformVertex, 4);
    Function_Add("matrix_inverse", F_MatrixInverse, 1);
}

void Matrix_RegisterStack()
{
    Function_Add("matrix_stack_push", F_MatrixStackPush, 0);
    Function_Add("matrix_stack_pop", F_MatrixStackPop, 0);
    Function_Add("matrix_stack_set", F_MatrixStackSet, 1);
    Function_Add("matrix_stack_clear", F_MatrixStackClear, 0);
    Function_Add("matrix_stack_top", F_MatrixStackTop, 0);
    Function_Add("matrix_stack_is_empty", F_MatrixStackIsEmpty, 0);
}

// The number of pushed levels, 0 to 50, without the base entry.
int32_t Matrix_StackCount() { return g_stack.count; }
