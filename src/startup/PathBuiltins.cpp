// The path built-ins: each reads its arguments, finds the path and hands
// the work to the path and its table.
#include "startup/Path.h"

#include "core/Error.h"
#include "core/ScriptObject.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

#include <cmath>

namespace {


// Passes no path count, unlike the checked readers; an index without a path is left to
// Path_GetName, which answers with its placeholder text.
int32_t LenientIndex(RValue* args, int32_t n) { return QZGRef(args, n, REFKIND_PATH, true); }

// Strict lookup: an index out of range raises; an empty slot gives null silently.
CPath* StrictPath(RValue* args, int32_t n = 0)
{
    return Path_Get(QZGRefChecked(args, n, REFKIND_PATH, Path_Count(), nullptr, false, false));
}

// Reads the index, raising for one out of range; the index either way.
int32_t CheckedIndex(RValue* args, int32_t n)
{
    return QZGRefChecked(args, n, REFKIND_PATH, Path_Count(), nullptr, false, false);
}

// True for an emptied slot as well, which lets F_PathAssign fill one again.
bool InRange(int32_t index) { return index >= 0 && index < Path_Count(); }

// The result starts at 0, so each early return means that there is no such path. Undefined and
// objects are turned away before QZGI32 would read them as a number.
void F_PathExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetReal(&result, 0);
    const uint32_t kind = RValue_GetKind(&args[0]);
    if (kind == RV_UNDEFINED || kind == RV_OBJECT) return;
    int32_t index;
    if (kind == RV_REF) {
        // Other asset kinds number their items too, so the kind is compared before the index is
        // used; otherwise a reference to something else could match a path.
        if (RefKind_CodeOf(args[0].i64) != REFKIND_PATH) return;
        index = RefKind_IndexOf(args[0].i64);
    } else {
        index = QZGI32(args, 0);
    }
    RValue_SetReal(&result, Path_Get(index) ? 1 : 0);
}

void F_PathGetName(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_InitString(&result, Path_GetName(LenientIndex(args, 0)));
}

// The one-field getters: the value, or the fallback for no path.
template <double (*Field)(const CPath&), int Fallback>
void F_PathField(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CPath* p = StrictPath(args);
    // The fallback is 0 for path_get_closed and -1 for the other four getters.
    RValue_SetReal(&result, p ? Field(*p) : Fallback);
}
// These readers are template arguments of F_PathField, so one body serves five built-ins.
double Length(const CPath& p) { return p.length; }
double Kind(const CPath& p) { return p.kind; }
double Closed(const CPath& p) { return p.closed ? 1 : 0; }
double Precision(const CPath& p) { return p.precision; }
double Number(const CPath& p) { return p.count; }

// Control point n's field; outside the points a fixed point (0, 0, speed 1).
template <int Field>
void F_PathPoint(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CPath* p = StrictPath(args);
    // Stays -1 only when there is no path. A bad point number on a real path gives the fixed point
    // instead: with 3 points, n = 3 reads as x 0, y 0, speed 1.
    RValue_SetReal(&result, -1);
    if (!p) return;
    const int32_t n = QZGI32(args, 1);
    const PathPoint point = n >= 0 && n < p->count ? p->points[n] : PathPoint{0, 0, 1};
    RValue_SetReal(&result, Field == 0 ? point.x : Field == 1 ? point.y : point.speed);
}

// GetPosition fills x, y and speed in that order, and Field picks one of them. A path without
// points therefore gives 0, 0 and 100, while -1 means that there is no path.
template <int Field>
void F_PathPosition(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CPath* p = StrictPath(args);
    RValue_SetReal(&result, -1);
    if (!p) return;
    float v[3];
    p->GetPosition(QZGF(args, 1), &v[0], &v[1], &v[2]);
    RValue_SetReal(&result, v[Field]);
}

void F_PathSetKind(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPath* p = StrictPath(args);
    if (!p) return;
    const int32_t kind = QZGI32(args, 1);
    // Any value but 1 is stored as 0, the straight kind.
    p->kind = kind == 1 ? 1 : 0;
    p->Compute();
}

void F_PathSetClosed(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPath* p = StrictPath(args);
    if (!p) return;
    p->closed = QZGB(args, 1);
    // Closing or opening a path changes its length, so the same fraction gives another position
    // afterwards.
    p->Compute();
}

void F_PathSetPrecision(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPath* p = StrictPath(args);
    if (!p) return;
    const int32_t precision = QZGI32(args, 1);
    // The same range as for a loaded path: 12 becomes 8 and -3 becomes 0. It bounds the points
    // that each smooth section can add; straight paths don't use it.
    p->precision = precision < 0 ? 0 : precision > kPathMaxPrecision ? kPathMaxPrecision : precision;
    p->Compute();
}

void F_PathAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Asset_SetRef(&result, ASSET_PATH, Path_Add());
}

void F_PathDuplicate(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetReal(&result, 0);
    const int32_t index = CheckedIndex(args, 0);
    // An emptied slot passes the range check, so the path itself is tested too.
    if (!Path_Get(index)) {
        Error_Raise("Trying to duplicate non-existing path.");
        return;
    }
    RValue_SetReal(&result, Path_Duplicate(index));
}

// The source must hold a path, but the target may be an emptied slot in range, which gets a new
// path first. The target keeps its index and its name entry.
void F_PathAssign(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t target = CheckedIndex(args, 0);
    const int32_t source = CheckedIndex(args, 1);
    if (source < 0) {
        Error_Raise("Error assigning a path.");
        return;
    }
    if (Path_Get(source) && InRange(target)) {
        if (target == source) {
            Error_Raise("ERROR: Can not assign a path to itself!");
            return;
        }
        // Path_Recreate can't return null here, because InRange has already accepted the target.
        Path_Recreate(target)->Assign(*Path_Get(source));
        return;
    }
    Error_Raise("Error assigning a path.");
}

void F_PathAppend(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPath* target = Path_Get(CheckedIndex(args, 0));
    const CPath* source = Path_Get(CheckedIndex(args, 1));
    if (!target) {
        Error_Raise("Appending to non-existing path.");
    } else if (!source) {
        Error_Raise("Appending a non-existing path.");
    } else {
        // Both arguments may name the same path, which then repeats its own points: 3 become 6.
        target->Append(*source);
    }
}

void F_PathDelete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetReal(&result, 0);
    // Deleting the same path twice raises, since the emptied slot makes Path_Delete return false.
    // Later paths keep their indices.
    if (!Path_Delete(CheckedIndex(args, 0))) {
        Error_Raise("Trying to delete non-existing path.");
        return;
    }
    RValue_SetReal(&result, 1);
}

void F_PathAddPoint(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Inserting at count puts the point after the last one.
    if (CPath* p = StrictPath(args)) p->InsertPoint(p->count, QZGF(args, 1), QZGF(args, 2), QZGF(args, 3));
}

void F_PathInsertPoint(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The index may equal the number of points, which appends; outside that range InsertPoint
    // changes nothing.
    if (CPath* p = StrictPath(args)) p->InsertPoint(QZGI32(args, 1), QZGF(args, 2), QZGF(args, 3), QZGF(args, 4));
}

void F_PathChangePoint(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CPath* p = StrictPath(args);
    if (!p) return;
    const int32_t n = QZGI32(args, 1);
    // Unlike an insert, a change needs an existing point, so n equal to count is ignored too.
    if (n < 0 || n >= p->count) return;
    p->points[n] = {QZGF(args, 2), QZGF(args, 3), QZGF(args, 4)};
    // The point was written straight into the array, so the polyline has to be rebuilt here.
    p->Compute();
}

void F_PathDeletePoint(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPath* p = StrictPath(args)) p->DeletePoint(QZGI32(args, 1));
}

void F_PathClearPoints(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The path itself stays in its slot with its kind, closed and precision settings.
    if (CPath* p = StrictPath(args)) p->Clear();
}

void F_PathReverse(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPath* p = StrictPath(args)) p->Reverse();
}

// The transforms get coordinates relative to the centre, so a sign change reflects about it: with
// the centre at x = 5, a point at 2 is -3, becomes 3 and ends at 8.
void Mirror(PathPoint* p, const float*) { p->x = -p->x; }
void Flip(PathPoint* p, const float*) { p->y = -p->y; }
// Scales the distance from the centre, so the path stays centred: with the centre at x = 5 and a
// factor of 2, a point at 2 ends at -1. Speeds stay as they are.
void Rescale(PathPoint* p, const float* s)
{
    p->x *= s[0];
    p->y *= s[1];
}
// cs holds the cosine and sine of the angle. Turned by 90 degrees, (1, 0) becomes (0, -1), which
// is counter-clockwise where y grows downwards.
void Rotate(PathPoint* p, const float* cs)
{
    // Both are copied first, because the new y still needs the old x.
    const float x = p->x, y = p->y;
    p->x = cs[0] * x + cs[1] * y;
    p->y = cs[0] * y - cs[1] * x;
}

// One body for four built-ins, each with its own Change: it prepares the values that Change needs
// and lets TransformAboutCentre apply it to the points and recompute.
template <void (*Change)(PathPoint*, const float*)>
void F_PathTransform(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CPath* p = StrictPath(args);
    if (!p) return;
    float values[2] = {0, 0};
    if (Change == Rotate) {
        // Degrees to radians, so 90 becomes about 1.5708. The cosine and sine are worked out once
        // here rather than for each point.
        const float a = QZGF(args, 1) * 3.1415927f / 180.0f;
        values[0] = std::cos(a);
        values[1] = std::sin(a);
    } else {
        // Rescale reads its two factors here. Mirror and Flip are registered with the path alone
        // and ignore the values, so the zeros do no harm.
        for (int32_t i = 1; i < argc && i <= 2; ++i) values[i - 1] = QZGF(args, i);
    }
    p->TransformAboutCentre(Change, values);
}

void F_PathShift(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (CPath* p = StrictPath(args)) p->Shift(QZGF(args, 1), QZGF(args, 2));
}

}  // namespace

void Path_RegisterFunctions()
{
    // The number is how many arguments the body reads, the path included: path_add_point takes the
    // path, x, y and speed. Apart from F_PathTransform the bodies don't look at argc, so keep the
    // number in step when a body reads another argument.
    Function_Add("path_exists", F_PathExists, 1);
    Function_Add("path_get_name", F_PathGetName, 1);
    Function_Add("path_get_length", F_PathField<Length, -1>, 1);
    Function_Add("path_get_kind", F_PathField<Kind, -1>, 1);
    Function_Add("path_get_closed", F_PathField<Closed, 0>, 1);
    Function_Add("path_get_precision", F_PathField<Precision, -1>, 1);
    Function_Add("path_get_number", F_PathField<Number, -1>, 1);
    Function_Add("path_get_point_x", F_PathPoint<0>, 2);
    Function_Add("path_get_point_y", F_PathPoint<1>, 2);
    Function_Add("path_get_point_speed", F_PathPoint<2>, 2);
    Function_Add("path_get_x", F_PathPosition<0>, 2);
    Function_Add("path_get_y", F_PathPosition<1>, 2);
    Function_Add("path_get_speed", F_PathPosition<2>, 2);
    Function_Add("path_set_kind", F_PathSetKind, 2);
    Function_Add("path_set_closed", F_PathSetClosed, 2);
    Function_Add("path_set_precision", F_PathSetPrecision, 2);
    Function_Add("path_add", F_PathAdd, 0);
    Function_Add("path_duplicate", F_PathDuplicate, 1);
    Function_Add("path_assign", F_PathAssign, 2);
    Function_Add("path_append", F_PathAppend, 2);
    Function_Add("path_delete", F_PathDelete, 1);
    Function_Add("path_add_point", F_PathAddPoint, 4);
    Function_Add("path_insert_point", F_PathInsertPoint, 5);
    Function_Add("path_change_point", F_PathChangePoint, 5);
    Function_Add("path_delete_point", F_PathDeletePoint, 2);
    Function_Add("path_clear_points", F_PathClearPoints, 1);
    Function_Add("path_reverse", F_PathReverse, 1);
    Function_Add("path_mirror", F_PathTransform<Mirror>, 1);
    Function_Add("path_flip", F_PathTransform<Flip>, 1);
    Function_Add("path_rotate", F_PathTransform<Rotate>, 2);
    Function_Add("path_rescale", F_PathTransform<Rescale>, 3);
    Function_Add("path_shift", F_PathShift, 3);
}
