// The vector helpers. Those that read their arguments as floats compute in
// floats: games depend on the float results (and their rounding).
#include "core/RValue.h"
#include "stdlib/Maths.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float kPiF = std::numbers::pi_v<float>;
// Products this close to a whole number are taken as it.
constexpr float kSnap = 9.9999997e-05f;

struct Floats {
    float v[6];
};

template <int N>
Floats ReadFloats(const RValue* args)
{
    Floats f;
    for (int i = 0; i < N; ++i) f.v[i] = QZGF(args, i);
    return f;
}

float Length2(float x, float y) { return std::sqrt(x * x + y * y); }
float Length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

void F_PointDistance(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Floats f = ReadFloats<4>(args);
    Result_Real(result, Length2(f.v[2] - f.v[0], f.v[3] - f.v[1]));
}

void F_PointDistance3D(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Floats f = ReadFloats<6>(args);
    Result_Real(result, Length3(f.v[3] - f.v[0], f.v[4] - f.v[1], f.v[5] - f.v[2]));
}

void F_DotProduct(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const double x1 = QZGR(args, 0), y1 = QZGR(args, 1), x2 = QZGR(args, 2), y2 = QZGR(args, 3);
    Result_Real(result, x1 * x2 + y1 * y2);
}

void F_DotProduct3D(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const double x1 = QZGR(args, 0), y1 = QZGR(args, 1), z1 = QZGR(args, 2);
    const double x2 = QZGR(args, 3), y2 = QZGR(args, 4), z2 = QZGR(args, 5);
    Result_Real(result, x1 * x2 + y1 * y2 + z1 * z2);
}

void F_DotProductNormalised(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Floats f = ReadFloats<4>(args);
    const float dot = f.v[0] * f.v[2] + f.v[1] * f.v[3];
    Result_Real(result, dot / (Length2(f.v[2], f.v[3]) * Length2(f.v[0], f.v[1])));
}

void F_DotProduct3DNormalised(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Floats f = ReadFloats<6>(args);
    const float dot = f.v[0] * f.v[3] + f.v[1] * f.v[4] + f.v[2] * f.v[5];
    Result_Real(result, dot / (Length3(f.v[3], f.v[4], f.v[5]) * Length3(f.v[0], f.v[1], f.v[2])));
}

// Degrees on screen: 0 right, 90 up (y grows downwards), in [0, 360).
float Direction(float dx, float dy)
{
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : dy < 0.0f ? 90.0f : 0.0f;
    const float d = std::atan2(dy, dx) * 180.0f / kPiF;
    // 0 - d rather than -d: a zero angle reads 0, not -0.
    return d <= 0.0f ? 0.0f - d : 360.0f - d;
}

void F_PointDirection(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Floats f = ReadFloats<4>(args);
    Result_Real(result, Direction(f.v[2] - f.v[0], f.v[3] - f.v[1]));
}

// A product within kSnap of its whole part becomes that whole part (a
// positive zero, so that a vanishing component prints as 0).
float Snap(float v)
{
    const float whole = std::trunc(v);
    return std::fabs(v - whole) < kSnap ? whole + 0.0f : v;
}

void F_LengthdirX(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Floats f = ReadFloats<2>(args);
    Result_Real(result, Snap(f.v[0] * std::cos(f.v[1] * kPiF / 180.0f)));
}

void F_LengthdirY(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Floats f = ReadFloats<2>(args);
    Result_Real(result, Snap(-(f.v[0] * std::sin(f.v[1] * kPiF / 180.0f))));
}

// The signed shortest turn from b to a, in [-180, 180).
void F_AngleDifference(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const Floats f = ReadFloats<2>(args);
    Result_Real(result, std::fmod(std::fmod(f.v[0] - f.v[1], 360.0f) + 540.0f, 360.0f) - 180.0f);
}

}  // namespace

void InitVectorFunctions()
{
    Function_Add("point_distance", F_PointDistance, 4);
    Function_Add("point_distance_3d", F_PointDistance3D, 6);
    Function_Add("dot_product", F_DotProduct, 4);
    Function_Add("dot_product_3d", F_DotProduct3D, 6);
    Function_Add("dot_product_normalised", F_DotProductNormalised, 4);
    Function_Add("dot_product_normalized", F_DotProductNormalised, 4);
    Function_Add("dot_product_3d_normalised", F_DotProduct3DNormalised, 6);
    Function_Add("dot_product_3d_normalized", F_DotProduct3DNormalised, 6);
    Function_Add("point_direction", F_PointDirection, 4);
    Function_Add("lengthdir_x", F_LengthdirX, 2);
    Function_Add("lengthdir_y", F_LengthdirY, 2);
    Function_Add("angle_difference", F_AngleDifference, 2);
}
