/*
 * Holds the handlers behind the script maths functions and the table that binds each to its script
 * name and argument count. Number handlers read their arguments through getters such as QZGR,
 * compute in double and write the result cell; plain one-argument functions need no handler of
 * their own, since Unary wraps a double function. The shared state is g_CompareEpsilon, which
 * math_set_epsilon changes and which sqrt and the inverse sine and cosine read on each call.
 * InitMathsFunctions walks the table to register it.
 */
#include "stdlib/Maths.h"

#include "core/Error.h"
#include "core/ObjectOps.h"
#include "core/RValue.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/MathSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegrees = 180.0 / kPi;
constexpr double kSmallestEpsilon = 1e-11;

// Compares with exact zero, not with g_CompareEpsilon, so 1e-300 still gives 1.
double Sign(double x) { return x > 0 ? 1.0 : x == 0 ? 0.0 : -1.0; }
// trunc cuts toward zero, so the fraction keeps the sign of x: -2.25 gives -0.25, where
// subtracting floor would give 0.75.
double Frac(double x) { return x - std::trunc(x); }
double Log2(double x) { return std::log(x) / std::log(2.0); }
double Sqr(double x) { return x * x; }
double DegToRad(double x) { return (x * kPi) / 180.0; }
double RadToDeg(double x) { return (x * 180.0) / kPi; }
double DSin(double x) { return std::sin(DegToRad(x)); }
double DCos(double x) { return std::cos(DegToRad(x)); }
double DTan(double x) { return std::tan(DegToRad(x)); }
double DArcTan(double x) { return std::atan(x) * kDegrees; }
// Ties go to the even neighbour (the default rounding mode).
double Round(double x) { return std::nearbyint(x); }

// The function is a template argument rather than a stored pointer, so each instance is an
// ordinary function that fits a TRoutine slot in the table.
template <double (*Fn)(double)>
void Unary(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(result, Fn(QZGR(args, 0)));
}

// Wraps the standard overloads so that each has one address.
template <double (*Fn)(double)>
double Std(double x)
{
    return Fn(x);
}

void F_Sqrt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const double x = QZGR(args, 0);
    // Stored before the domain test, so the cell already holds a real 0 when an error is raised.
    Result_Real(result, 0.0);
    if (x >= -g_CompareEpsilon) {
        // A slightly negative x let through by the tolerance is lifted to 0 here, as std::sqrt
        // would turn it into NaN.
        result.real = std::sqrt(std::max(x, 0.0));
        return;
    }
    // NaN fails the comparison above as well, so it arrives here and gets its own message.
    if (std::isnan(x)) Error_Raise("Cannot apply sqrt to NaN");
    else Error_Raise("Cannot apply sqrt to negative number.");
}

// A value within epsilon of [-1, 1], clamped to it; false outside (and NaN).
bool UnitDomain(double x, double* clamped)
{
    // Written as a negated range test because comparisons with NaN are false; asking whether x
    // lies outside would let NaN through. With an epsilon of 0.001, 1.0005 passes and becomes 1,
    // while 1.002 is refused.
    if (!(x >= -1.0 - g_CompareEpsilon && x <= 1.0 + g_CompareEpsilon)) return false;
    *clamped = std::clamp(x, -1.0, 1.0);
    return true;
}

// Shared body of the arcsin and arccos handlers. scale is 1 for radians or kDegrees for degrees
// and is applied after fn. The clamped value is what fn receives, because asin and acos give NaN
// even slightly beyond 1.
void InverseTrig(RValue& result, double x, double (*fn)(double), double scale, const char* message)
{
    Result_Real(result, 0.0);
    double clamped;
    if (UnitDomain(x, &clamped)) result.real = fn(clamped) * scale;
    else Error_Raise("%s", message);
}

constexpr const char* kArcsinError = "Error in function arcsin().";
constexpr const char* kArccosError = "Error in function arccos().";

void F_Arcsin(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    InverseTrig(result, QZGF(args, 0), Std<std::asin>, 1.0, kArcsinError);
}
void F_DArcsin(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    InverseTrig(result, QZGR(args, 0), Std<std::asin>, kDegrees, kArcsinError);
}
void F_Arccos(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    InverseTrig(result, QZGR(args, 0), Std<std::acos>, 1.0, kArccosError);
}
void F_DArccos(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    InverseTrig(result, QZGR(args, 0), Std<std::acos>, kDegrees, kArccosError);
}

void F_Arctan2(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(result, std::atan2(QZGR(args, 0), QZGR(args, 1)));
}
void F_DArctan2(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(result, std::atan2(QZGR(args, 0), QZGR(args, 1)) * kDegrees);
}
void F_Power(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(result, std::pow(QZGR(args, 0), QZGR(args, 1)));
}
void F_Logn(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const double base = QZGR(args, 0);
    // Change of base, with the base as argument 0: logn(2, 8) is ln 8 / ln 2, about 3.
    Result_Real(result, std::log(QZGR(args, 1)) / std::log(base));
}

// Bounds are not reordered; a comparison with NaN takes its second operand,
// so a NaN value passes through.
void F_Clamp(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const double val = QZGR(args, 0);
    const double lo = QZGR(args, 1);
    const double hi = QZGR(args, 2);
    // The upper bound is applied last and so wins when the bounds are crossed: clamp(5, 10, 3) has
    // m = 10 and returns 3.
    const double m = lo > val ? lo : val;
    Result_Real(result, hi < m ? hi : m);
}

void F_Lerp(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const double a = QZGR(args, 0);
    const double b = QZGR(args, 1);
    // The amount is not limited to 0..1, so it extrapolates: lerp(10, 20, 1.5) gives 10 + 1.5 * 10
    // = 25.
    Result_Real(result, a + QZGR(args, 2) * (b - a));
}

// min and max hand back the winning argument itself, not a number made
// from it; ties keep the earlier one.
template <bool Smaller>
void Extreme(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc <= 0) {
        Result_Real(result, 0.0);
        return;
    }
    int32_t best = 0;
    double bestValue = QZGR(args, 0);
    for (int32_t i = 1; i < argc; ++i) {
        const double v = QZGR(args, i);
        // Comparisons with NaN are false, so a NaN in first place stays the winner and a later one
        // is passed over.
        if (Smaller ? v < bestValue : v > bestValue) {
            best = i;
            bestValue = v;
        }
    }
    RValue_InitCopy(&result, &args[best]);
}

// Reads one argument of mean by its kind, not through QZGR. Booleans keep their value in real,
// references in i32. A string counts only if its first byte is a digit and JS_ToNumber accepts it,
// so "-12" raises the type error.
double MeanTerm(const RValue* args, int32_t i)
{
    const RValue* v = args + i;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
        return v->real;
    case RV_INT32:
    case RV_REF:
        return v->i32;
    case RV_INT64:
        return static_cast<double>(v->i64);
    case RV_STRING:
        if (v->str && v->str->text && isdigit(static_cast<unsigned char>(v->str->text[0]))) {
            RValue number = {{0.0}, 0, RV_UNDEFINED};
            // A return of 0 means success. The number may come back as an int64, which has to be
            // read through i64 and not real.
            if (JS_ToNumber(&number, v, false) == 0)
                return RValue_GetKind(&number) == RV_INT64 ? static_cast<double>(number.i64) : number.real;
        }
        break;
    default:
        break;
    }
    // Arguments are numbered from 1 in the message.
    Error_Raise("%s argument %d incorrect type (%s) expecting a Number (QZGR)", QZG_CurrentName(), i + 1,
                RValue_KindName(v));
    return 0.0;
}

void F_Mean(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    double sum = 0.0;
    for (int32_t i = 0; i < argc; ++i) sum += MeanTerm(args, i);
    // The test on argc avoids 0 / 0, so no arguments give 0.
    Result_Real(result, argc > 0 ? sum / argc : 0.0);
}

// Takes the element at sorted index argc / 2 without a full sort. An even count gives the upper of
// the two middle values, not their average: median(1, 2, 3, 4) takes index 2 and returns 3.
void F_Median(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc <= 0) {
        Result_Real(result, 0.0);
        return;
    }
    constexpr int32_t kLocal = 32;
    double local[kLocal];
    std::vector<double> heap;
    double* values = local;
    // Up to 32 values stay on the stack; the vector is sized only beyond that and must outlive the
    // last read through values.
    if (argc > kLocal) {
        heap.resize(static_cast<size_t>(argc));
        values = heap.data();
    }
    for (int32_t i = 0; i < argc; ++i) values[i] = QZGR(args, i);
    // Reorders values in place, which is why it works on a copy and not on args.
    std::nth_element(values, values + argc / 2, values + argc);
    Result_Real(result, values[argc / 2]);
}

void F_Real(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (args[0].kind == RV_NUMBER) Result_Real(result, args[0].real);
    else Result_Real(result, RValue_ToReal(args));
}

void F_Bool(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) { Result_Bool(result, RValue_ToBool(args)); }

void F_Int64(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Results.h has no int64 setter, so the fields are filled by hand once the conversion is done.
    const int64_t value = RValue_ToInt64(args);
    result.kind = RV_INT64;
    result.flags = 0;
    result.i64 = value;
}

void F_Ptr(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Stored in i64 just as int64 does it; only kind tells the two apart.
    const int64_t value = RValue_ToPtr(args);
    result.kind = RV_PTR;
    result.flags = 0;
    result.i64 = value;
}

void F_MathSetEpsilon(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetUndefined(&result);
    const double e = QZGR(args, 0);
    // Accepts 0 <= e < 1; other values, NaN included, leave the old tolerance in place without an
    // error. Zero is replaced by 1e-11, so this function never sets a tolerance of exactly 0.
    if (e >= 0.0 && e < 1.0) g_CompareEpsilon = e == 0.0 ? kSmallestEpsilon : e;
}

void F_MathGetEpsilon(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Real(result, g_CompareEpsilon);
}

struct MathsEntry {
    const char* name;
    TRoutine handler;
    int32_t argc;
};

// An argc of -1 marks the handlers that go by their argc parameter: min, max, mean and median. The
// others index args without looking at argc, so the count here must cover the highest index they
// read.
const MathsEntry kMaths[] = {
    {"abs", Unary<Std<std::fabs>>, 1},
    {"round", Unary<Round>, 1},
    {"floor", Unary<Std<std::floor>>, 1},
    {"ceil", Unary<Std<std::ceil>>, 1},
    {"sign", Unary<Sign>, 1},
    {"frac", Unary<Frac>, 1},
    {"sqrt", F_Sqrt, 1},
    {"sqr", Unary<Sqr>, 1},
    {"exp", Unary<Std<std::exp>>, 1},
    {"ln", Unary<Std<std::log>>, 1},
    {"log10", Unary<Std<std::log10>>, 1},
    {"log2", Unary<Log2>, 1},
    {"sin", Unary<Std<std::sin>>, 1},
    {"cos", Unary<Std<std::cos>>, 1},
    {"tan", Unary<Std<std::tan>>, 1},
    {"dsin", Unary<DSin>, 1},
    {"dcos", Unary<DCos>, 1},
    {"dtan", Unary<DTan>, 1},
    {"arcsin", F_Arcsin, 1},
    {"darcsin", F_DArcsin, 1},
    {"arccos", F_Arccos, 1},
    {"darccos", F_DArccos, 1},
    {"arctan", Unary<Std<std::atan>>, 1},
    {"darctan", Unary<DArcTan>, 1},
    {"degtorad", Unary<DegToRad>, 1},
    {"radtodeg", Unary<RadToDeg>, 1},
    {"arctan2", F_Arctan2, 2},
    {"darctan2", F_DArctan2, 2},
    {"power", F_Power, 2},
    {"logn", F_Logn, 2},
    {"clamp", F_Clamp, 3},
    {"lerp", F_Lerp, 3},
    {"min", Extreme<true>, -1},
    {"max", Extreme<false>, -1},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"real", F_Real, 1},
    {"bool", F_Bool, 1},
    {"int64", F_Int64, 1},
    {"ptr", F_Ptr, 1},
    {"math_set_epsilon", F_MathSetEpsilon, 1},
    {"math_get_epsilon", F_MathGetEpsilon, 0},
};

}  // namespace

void InitMathsFunctions()
{
    for (const MathsEntry& e : kMaths) Function_Add(e.name, e.handler, e.argc);
}
