// The motion built-ins. Coordinates are read as floats, snaps of the
// snapping tests as doubles; directions are degrees counter-clockwise with
// y growing downwards, so direction d moves by (cos d, -sin d).
#include "world/MotionBuiltins.h"

#include "core/Error.h"
#include "core/Random.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "vm/ArgGetters.h"
#include "vm/MathSettings.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/InstanceIterator.h"
#include "world/RoomBuiltins.h"
#include "world/TilemapTests.h"

#include <algorithm>
#include <cmath>

namespace {

// Both the start value and the ceiling of the nearest search in F_DistanceToObject, so "nothing
// found" and "too far to matter" read the same.
constexpr double kFarAway = 1000000;
// Scales the slides of move_and_collide. At k = 1 the forward and sideways parts are both 1, a
// length of 1.414; times this factor the slide is as long as the straight step it replaces.
constexpr float kHalfRoot2 = 0.70710677f;
constexpr int32_t kNoOne = -4;
constexpr double kSnappedWithin = 0.001;

using FreeTest = bool (*)(CInstance* self, float x, float y);

// Writes kind, flags and value together, so a built-in can set a default first and overwrite it
// later with a second call.
void SetBool(RValue& result, bool value)
{
    result.kind = RV_BOOL;
    result.flags = 0;
    result.real = value ? 1.0 : 0.0;
}

// Self may also be a struct, so the object kind is tested before a caller reads any instance
// field.
bool IsInstanceSelf(CInstance* self)
{
    const CScriptObject* o = InstanceAsObject(self);
    return o && o->m_objectKind == OBJECT_KIND_INSTANCE;
}

// Self as an instance; otherwise raises the message and gives null, since
// a struct has no position to move.
CInstance* Mover(CInstance* self, const char* message = "current self is not an instance")
{
    if (IsInstanceSelf(self)) return self;
    Error_Raise("%s", message);
    return nullptr;
}

// True means the error has been raised and the caller has to return before it reads args beyond
// argc. Both bounds are inclusive: place_empty passes 2 and 3.
bool WrongCount(int32_t argc, int32_t least, int32_t most)
{
    if (argc >= least && argc <= most) return false;
    Error_Raise("%s() - wrong number of arguments", QZG_CurrentName());
    return true;
}

// Gives 0 for a value that is not a reference, so callers can compare with a REFKIND code without
// testing the value's kind first.
int32_t RefKindCodeOf(const RValue& v)
{
    return RValue_GetKind(&v) == RV_REF ? RefKind_CodeOf(v.i64) : 0;
}

RValue Number(double d) { return RValue{{d}, 0, RV_NUMBER}; }

// Kind and handle have to be set together, since the readers here unpack i64 only after seeing
// RV_REF.
RValue Reference(int32_t kind, int32_t index)
{
    RValue v{{0.0}, 0, RV_REF};
    v.i64 = RefKind_MakeHandle(kind, index);
    return v;
}

// The obj argument: the numbers -1 and -2 stand for self's and other's ids.
RValue TargetArgument(const RValue* args, int32_t index, CInstance* self, CInstance* other)
{
    const RValue& v = args[index];
    const uint32_t kind = RValue_GetKind(&v);
    // Arrays and references go through as they are: PlaceMeetingAny walks the one and MeetsOne
    // unpacks the other. What is left is read as an integer.
    if (kind == RV_ARRAY || kind == RV_REF) return v;
    const int32_t target = QZGI32(args, index);
    // A number such as -5 leaves named null and goes on as -5. So does -1 when self is a struct,
    // because there is no instance id to refer to.
    CInstance* named = target == -1 ? self : target == -2 ? other : nullptr;
    return IsInstanceSelf(named) ? Reference(REFKIND_INSTANCE, named->m_id) : Number(target);
}

// noone, as a number or as an instance reference.
bool IsNoOne(const RValue& target)
{
    // TargetArgument has already turned plain values into RV_NUMBER, so testing this one number
    // kind is enough.
    if (RValue_GetKind(&target) == RV_NUMBER) return target.real == kNoOne;
    return RefKindCodeOf(target) == REFKIND_INSTANCE && RefKind_IndexOf(target.i64) == kNoOne;
}

// One element of a handle: a tilemap tested alone, anything else a target.
bool MeetsOne(CInstance* self, float x, float y, const RValue& handle, RValue* found)
{
    if (RefKindCodeOf(handle) == REFKIND_TILEMAP) {
        // What is reported for a tilemap is the handle itself, so meeting the same map again gives
        // an equal value that Collide::Note can recognise.
        if (!Tilemap_InstancePlace(self, x, y, RefKind_IndexOf(handle.i64), nullptr)) return false;
        if (found) *found = handle;
        return true;
    }
    // The reference names the instance that was met, not the target asked for, so an object target
    // still reports single instances. When nothing is met, found is left untouched.
    CInstance* met = CInstance::PlaceMeeting(self, x, y, QZGI32(&handle, 0), nullptr);
    if (met && found) *found = Reference(REFKIND_INSTANCE, met->m_id);
    return met != nullptr;
}

// --- Placement and snapping ------------------------------------------------

void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    SetBool(result, CInstance::PlaceFree(self, QZGF(args, 0), QZGF(args, 1)));
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    // The result is set before the count is checked, so it holds a boolean even after the error.
    SetBool(result, true);
    if (WrongCount(argc, 2, 3)) return;
    const float x = QZGF(args, 0), y = QZGF(args, 1);
    // Two arguments ask about any instance, a third narrows the test to that target.
    // PlaceMeetingAny answers whether something was met, hence the negation.
    if (argc == 2) SetBool(result, CInstance::PlaceEmpty(self, x, y));
    else SetBool(result, !CInstance::PlaceMeetingAny(self, x, y, TargetArgument(args, 2, self, other), nullptr));
}

// Takes the same target forms as place_empty with three arguments, and gives the opposite answer.
void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    const float x = QZGF(args, 0), y = QZGF(args, 1);
    SetBool(result, CInstance::PlaceMeetingAny(self, x, y, TargetArgument(args, 2, self, other), nullptr));
}

bool SnappedTo(float coordinate, double snap)
{
    return snap <= 0 || std::fabs(coordinate - std::round(coordinate / snap) * snap) <= kSnappedWithin;
}

void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    // False stays as the answer when self is a struct.
    SetBool(result, false);
    if (CInstance* i = Mover(self)) SetBool(result, SnappedTo(i->m_x, QZGR(args, 0)) && SnappedTo(i->m_y, QZGR(args, 1)));
}

void F_MoveSnap(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CInstance::MoveSnap(self, QZGR(args, 0), QZGR(args, 1));
}

// A coordinate drawn from [low, low + width), snapped down to the grid.
// Every axis takes its draw, so the sequence does not depend on the room;
// a range without width keeps its low end.
double RandomIn(double low, double width, int32_t snap)
{
    // The draw comes before the width is looked at, which keeps the number of draws per call
    // fixed.
    const uint32_t draw = Random_Next32();
    // The width is cut to whole steps: low 16, width 100.5 and a draw of 250 give 16 + 50 = 66,
    // and a snap of 32 then gives 64. Widths below 1 are kept out because their floor could be 0,
    // and fmod by 0 is NaN.
    double v = width >= 1 ? low + std::fmod(static_cast<double>(draw), std::floor(width)) : low;
    if (snap > 0) v = snap * std::floor(v / snap);
    return v;
}

// Up to 100 tries for a free place with the whole box in the room; after
// that the instance stays.
void F_MoveRandom(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CInstance* i = Mover(self);
    const CRoom* room = g_World.room;
    if (!i || !room) return;
    const int32_t hsnap = QZGI32(args, 0), vsnap = QZGI32(args, 1);
    double xLow = 0, xHigh = room->width, yLow = 0, yHigh = room->height;
    // Only an instance with a sprite or a mask has a box to keep inside; any other may have its
    // origin anywhere in the room.
    if (i->m_spriteIndex >= 0 || i->m_maskIndex >= 0) {
        const float* box = i->BoundingBox();
        // Turns the room's edges into limits for the origin. With x at 100, a box from 84 to 115
        // and a room 640 wide, x may run from 16, where the left edge touches 0, to 625, where the
        // right edge touches 640.
        xLow = std::round(i->m_x - box[0]);
        xHigh = std::round(room->width + i->m_x - box[2]);
        yLow = std::round(i->m_y - box[1]);
        yHigh = std::round(room->height + i->m_y - box[3]);
    }
    for (int32_t attempt = 0; attempt < 100; ++attempt) {
        // Every try takes two draws, x before y, so swapping these lines would change the places
        // that a given random seed leads to.
        const auto x = static_cast<float>(RandomIn(xLow, xHigh - xLow, hsnap));
        const auto y = static_cast<float>(RandomIn(yLow, yHigh - yLow, vsnap));
        if (CInstance::PlaceFree(i, x, y)) {
            i->SetPosition(x, y);
            return;
        }
    }
}

// --- Motion ------------------------------------------------------------------

// hspeed or vspeed as the variable sets it: a change re-derives direction
// and speed.
void SetVelocity(CInstance* i, float CInstance::*component, float value)
{
    // An equal value leaves direction and speed exactly as they were, without the rounding of
    // working them out again.
    if (i->*component == value) return;
    i->*component = value;
    i->UpdateDirectionFromVelocity();
}

// The counterpart of SetVelocity: here the direction stands and the velocity follows from it, so
// the direction has to be right before this is called.
void SetSpeed(CInstance* i, float speed)
{
    if (i->m_speed == speed) return;
    i->m_speed = speed;
    i->UpdateVelocityFromDirection();
}

void F_MoveTowardsPoint(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CInstance* i = Mover(self);
    if (!i) return;
    // The offset to the point is stored as a velocity only to derive the direction from it;
    // SetSpeed then gives it the right length. From (100, 100) to (103, 96) the velocity is (3,
    // -4), about 53.13 degrees at speed 5; a speed of 2 makes it (1.2, -1.6).
    SetVelocity(i, &CInstance::m_hspeed, QZGF(args, 0) - i->m_x);
    SetVelocity(i, &CInstance::m_vspeed, QZGF(args, 1) - i->m_y);
    SetSpeed(i, QZGF(args, 2));
}

void F_MotionSet(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CInstance* i = Mover(self);
    if (!i) return;
    // SetDirection builds the velocity from the old speed, so SetSpeed may skip its work when the
    // new speed is the same.
    i->SetDirection(QZGF(args, 0));
    SetSpeed(i, QZGF(args, 1));
}

void F_MotionAdd(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    // The motion is added as a vector, then direction and speed are derived again: moving right at
    // 3 and adding 4 at 90 degrees gives speed 5 at about 53.13 degrees.
    if (CInstance* i = Mover(self)) i->AddMotion(QZGF(args, 0), QZGF(args, 1));
}

// Unit steps along dir: as many as maxdist says, or 1000 when it is 0 or
// less. The count stays a double so that any distance is safe to take.
struct UnitSteps {
    // A vector of length 1, so the count below is also the distance in pixels.
    float dx, dy;
    double count;
};
UnitSteps StepsOf(const RValue* args)
{
    const float r = QZGF(args, 0) * kWorldPi / 180.0f;
    const float maxDist = QZGF(args, 1);
    // Halves round away from zero, so 2.5 gives 3 steps, and a distance of 0.4 gives none at all,
    // while exactly 0 gives 1000.
    return {std::cos(r), -std::sin(r), maxDist <= 0 ? 1000.0 : std::round(static_cast<double>(maxDist))};
}

// Steps while the next position is free; nothing from a blocked start.
template <FreeTest free>
void F_MoveContact(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CInstance* i = Mover(self);
    // The template argument is the free test: PlaceFree for the solid variants, PlaceEmpty for the
    // all variants.
    if (!i || !free(i, i->m_x, i->m_y)) return;
    const UnitSteps s = StepsOf(args);
    for (double n = 0; n < s.count; ++n) {
        // The next position is tested before the instance goes there, so it ends on the last free
        // one, within one unit step of what blocks it.
        const float x = i->m_x + s.dx, y = i->m_y + s.dy;
        if (!free(i, x, y)) return;
        i->SetPosition(x, y);
    }
}

// Steps until the position is free; nothing from a free start.
template <FreeTest free>
void F_MoveOutside(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CInstance* i = Mover(self);
    if (!i || free(i, i->m_x, i->m_y)) return;
    const UnitSteps s = StepsOf(args);
    for (double n = 0; n < s.count; ++n) {
        // Here the move comes before the test, so when the steps run out the instance stays where
        // the last one took it, even if that place is still blocked.
        i->SetPosition(i->m_x + s.dx, i->m_y + s.dy);
        if (free(i, i->m_x, i->m_y)) return;
    }
}

// One body serves both bounce built-ins; the template argument is handed on as the last argument
// of MoveBounce.
template <bool all>
void F_MoveBounce(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CInstance::MoveBounce(self, QZGB(args, 0), all);
}

// A coordinate past one edge (beyond the margin) comes in at the other.
float Wrapped(float v, float size, float margin)
{
    // The shift is the room plus a margin on both sides. With size 640 and margin 10, -12 becomes
    // 648 and 655 becomes -5: the instance comes in just outside the other edge, but within the
    // margin, so the second test does not send it back.
    if (v < -margin) v = size + v + 2 * margin;
    if (v > size + margin) v = v - size - 2 * margin;
    return v;
}

void F_MoveWrap(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    CInstance* i = Mover(self);
    const CRoom* room = g_World.room;
    if (!i || !room) return;
    const bool horizontal = QZGB(args, 0), vertical = QZGB(args, 1);
    const float margin = QZGF(args, 2);
    // An axis that is not wrapped keeps its coordinate. If neither changes, SetPosition returns
    // early and the box is not marked stale.
    const float x = horizontal ? Wrapped(i->m_x, static_cast<float>(room->width), margin) : i->m_x;
    const float y = vertical ? Wrapped(i->m_y, static_cast<float>(room->height), margin) : i->m_y;
    i->SetPosition(x, y);
}

// --- move_and_collide ----------------------------------------------------------

// Whether the optional argument at index was passed and is not undefined.
bool Given(int32_t argc, const RValue* args, int32_t index)
{
    // The index is compared first, so args is not read beyond the arguments passed.
    return index < argc && RValue_GetKind(&args[index]) != RV_UNDEFINED;
}
float Optional(int32_t argc, const RValue* args, int32_t index, float fallback)
{
    return Given(argc, args, index) ? QZGF(args, index) : fallback;
}

// One call of move_and_collide: self moves (dx, dy) in steps towards the
// goal, sliding round what it meets, and lists what it met once each.
class Collide {
public:
    // The target is kept by reference and has to outlive this object. The list is the built-in's
    // result array, filled in place.
    Collide(CInstance* i, const RValue& target, ScriptArray* met) : m_i(i), m_target(target), m_met(met) {}

    // Call before Run. A limit of 0 pins the axis to its start, a negative one leaves it free.
    void Limit(float maxX, float maxY)
    {
        m_maxX = maxX;
        m_maxY = maxY;
    }

    // The caller has to rule out a zero move and a round count below 1, since the code divides by
    // both the length and the rounds.
    void Run(float dx, float dy, int32_t rounds, float xOff, float yOff)
    {
        const float length = std::sqrt(dx * dx + dy * dy);
        m_nx = dx / length;
        m_ny = dy / length;
        m_slideGiven = xOff != 0 || yOff != 0;
        const float offLength = std::sqrt(xOff * xOff + yOff * yOff);
        // Normalised only when an offset was given, as 0 / 0 would make the slide NaN.
        if (m_slideGiven) {
            m_sx = xOff / offLength;
            m_sy = yOff / offLength;
        }
        float remaining = length;
        const float step = length / static_cast<float>(rounds);
        for (int32_t round = 1; round <= rounds; ++round) {
            // Slides can use up the distance before the rounds are over, so the step shrinks to
            // what remains and the loop ends at zero.
            const float v = std::min(step, remaining);
            if (v <= 0) return;
            if (TryMove(m_nx * v, m_ny * v)) {
                remaining -= v;
                continue;
            }
            // Slides may reach only as far as the rounds left allow: round 2 of 4 passes 3 and
            // tries k = 1 and 2, and the last round passes 1 and tries none. With no free slide
            // the whole move ends.
            const int32_t k = Slide(v, rounds - round + 1);
            if (k == 0) return;
            // A wider slide costs more of the move. For 10 pixels in 4 rounds the step is 2.5;
            // after one free step 7.5 remain, and a slide with k = 2 takes 5, leaving a single
            // step.
            remaining -= static_cast<float>(k) * v;
        }
    }

private:
    // Moves there when nothing is met, else lists what was.
    bool TryMove(float dx, float dy)
    {
        // Clamped round the starting point rather than the current one, so the limits hold for the
        // whole call and not for each step.
        const float x = Clamp(m_i->m_x + dx, m_x0, m_maxX), y = Clamp(m_i->m_y + dy, m_y0, m_maxY);
        RValue found = Number(-1);
        if (!CInstance::PlaceMeetingAny(m_i, x, y, m_target, &found)) {
            m_i->SetPosition(x, y);
            return true;
        }
        // Slide attempts come through here too, so what blocks a slide is listed along with what
        // blocked the straight step.
        Note(found);
        return false;
    }

    // The k of the slide taken (1 .. attempts - 1), 0 when none was free.
    int32_t Slide(float v, int32_t attempts)
    {
        const float d = kHalfRoot2 * v;
        for (int32_t k = 1; k < attempts; ++k) {
            const auto kf = static_cast<float>(k);
            if (m_slideGiven) {
                // With a given offset only that side is tried, growing with k.
                if (TryMove((m_nx + kf * m_sx) * d, (m_ny + kf * m_sy) * d)) return k;
                continue;
            }
            // (ny, -nx) is the move turned a quarter, so both sides are tried at each k before a
            // steeper one. Moving right with n = (1, 0), k = 1 tries up-right, then down-right,
            // each 0.707 v along both axes; k = 2 doubles the sideways part only.
            if (TryMove((m_nx + kf * m_ny) * d, (m_ny - kf * m_nx) * d)) return k;
            if (TryMove((m_nx - kf * m_ny) * d, (m_ny + kf * m_nx) * d)) return k;
        }
        return 0;
    }

    static float Clamp(float v, float origin, float most)
    {
        // An origin of 100 and a most of 5 keep the value within 95 to 105.
        return most >= 0 ? std::clamp(v, origin - most, origin + most) : v;
    }

    void Note(const RValue& found)
    {
        // The handle holds kind and index together, so a tilemap and an instance with the same
        // index remain two entries.
        for (int32_t n = 0; n < m_met->length; ++n)
            if (RValue_GetKind(&m_met->items[n]) == RV_REF && m_met->items[n].i64 == found.i64) return;
        m_met->Push(&found);
    }

    CInstance* m_i;
    const RValue& m_target;
    ScriptArray* m_met;
    // Members are initialised in the order they are declared, so m_i has to stay above this line.
    const float m_x0 = m_i->m_x, m_y0 = m_i->m_y;
    float m_maxX = -1, m_maxY = -1;
    // Unit vectors: n along the move, s along the given slide offset.
    float m_nx = 0, m_ny = 0, m_sx = 0, m_sy = 0;
    bool m_slideGiven = false;
};

// dx, dy, obj [, num_iterations [, xoff, yoff [, max_x_move, max_y_move]]]:
// the pairs count only when both are passed.
void F_MoveAndCollide(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    // The empty array becomes the result before any check, so every early return below still hands
    // the script an array.
    ScriptArray* met = Array_Create();
    result.arr = met;
    result.flags = 0;
    result.kind = RV_ARRAY;
    if (WrongCount(argc, 3, 8)) return;
    CInstance* i = Mover(self, "Error:: move_and_collide::current self is not an instance");
    if (!i) return;
    const RValue target = TargetArgument(args, 2, self, other);
    if (IsNoOne(target)) return;
    // An instance that already overlaps the target does not move, and what it overlaps is not
    // listed.
    if (CInstance::PlaceMeetingAny(i, i->m_x, i->m_y, target, nullptr)) return;
    const float dx = QZGF(args, 0), dy = QZGF(args, 1);
    // Both parts have to be tiny to give up here; a purely horizontal or vertical move goes on.
    if (std::fabs(dx) < g_CompareEpsilon && std::fabs(dy) < g_CompareEpsilon) return;
    const int32_t rounds = Given(argc, args, 3) ? QZGI32(args, 3) : 4;
    if (rounds < 1) return;
    // With 5 arguments the lone xoff is ignored, and with 7 the lone max_x_move is.
    const bool offsets = argc >= 6, limits = argc == 8;
    Collide collide(i, target, met);
    // An undefined limit becomes -1, which leaves its axis free. Two offsets of 0 make Collide try
    // both sides of the move.
    if (limits) collide.Limit(Optional(argc, args, 6, -1), Optional(argc, args, 7, -1));
    collide.Run(dx, dy, rounds, offsets ? Optional(argc, args, 4, 0) : 0, offsets ? Optional(argc, args, 5, 0) : 0);
}

// --- Distances -----------------------------------------------------------------

// The gap from [low, high] to [otherLow, otherHigh], 0 when they overlap.
float Gap(float low, float high, float otherLow, float otherHigh)
{
    // [0, 10] and [14, 20] are 4 apart in either order; ranges that only touch give 0.
    if (high < otherLow) return otherLow - high;
    if (otherHigh < low) return low - otherHigh;
    return 0;
}

void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Builtin_SetReal(result, 0);
    CInstance* i = Mover(self);
    if (!i) return;
    const float x = QZGF(args, 0), y = QZGF(args, 1);
    const float* box = i->BoundingBox();
    // A point is a range without width, so Gap serves for it too. For a box from (0, 0) to (10,
    // 10) and the point (13, 14) the gaps are 3 and 4 and the distance is 5.
    const float dx = Gap(box[0], box[2], x, x), dy = Gap(box[1], box[3], y, y);
    Builtin_SetReal(result, std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    Builtin_SetReal(result, kFarAway);
    CInstance* i = Mover(self);
    if (!i) return;
    double nearest = kFarAway;
    CInstanceIterator it(QZGI32(args, 0), self, other, false);
    // Self may be among the candidates, but Instance_BoxDistance gives kFarAway for it, so it
    // cannot win as its own nearest.
    for (CInstance* candidate = it.Next(); candidate; it.Advance(), candidate = it.Next())
        nearest = std::min(nearest, Instance_BoxDistance(candidate, i));
    Builtin_SetReal(result, nearest);
}

// Each entry is the script name, the function and its argument count. The two with -1 take a
// varying number and check it themselves with WrongCount.
constexpr FunctionEntry kFunctions[] = {
    {"move_random", F_MoveRandom, 2},
    {"place_free", F_PlaceFree, 2},
    {"place_empty", F_PlaceEmpty, -1},
    {"place_meeting", F_PlaceMeeting, 3},
    {"place_snapped", F_PlaceSnapped, 2},
    {"move_snap", F_MoveSnap, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3},
    {"move_contact_solid", F_MoveContact<CInstance::PlaceFree>, 2},
    {"move_contact_all", F_MoveContact<CInstance::PlaceEmpty>, 2},
    {"move_outside_solid", F_MoveOutside<CInstance::PlaceFree>, 2},
    {"move_outside_all", F_MoveOutside<CInstance::PlaceEmpty>, 2},
    {"move_and_collide", F_MoveAndCollide, -1},
    {"move_bounce_solid", F_MoveBounce<false>, 1},
    {"move_bounce_all", F_MoveBounce<true>, 1},
    {"move_wrap", F_MoveWrap, 3},
    {"motion_set", F_MotionSet, 2},
    {"motion_add", F_MotionAdd, 2},
    {"distance_to_point", F_DistanceToPoint, 2},
    {"distance_to_object", F_DistanceToObject, 1},
};

}  // namespace

// The shared test behind place_empty, place_meeting and move_and_collide. Self is checked here, so
// a struct raises the error and counts as meeting nothing.
bool CInstance::PlaceMeetingAny(CInstance* self, float x, float y, const RValue& handle, RValue* found)
{
    if (!Mover(self)) return false;
    if (RValue_GetKind(&handle) == RV_ARRAY) {
        const ScriptArray* a = handle.arr;
        // The first element that is met decides both the answer and found, so the order of the
        // array matters. A null array counts as empty.
        for (int32_t n = 0; a && n < a->length; ++n)
            if (MeetsOne(self, x, y, a->items[n], found)) return true;
        return false;
    }
    const int32_t kind = RefKindCodeOf(handle);
    // Plain numbers have kind code 0 and pass without the error.
    if (kind && kind != REFKIND_TILEMAP && kind != REFKIND_INSTANCE && kind != REFKIND_OBJECT)
        Error_Raise("Collision test being called with handle that isn't a tilemap, instance or object %d\n", kind);
    return MeetsOne(self, x, y, handle, found);
}

double Instance_BoxDistance(CInstance* a, CInstance* b)
{
    // Only a is tested for being live, so a search passes its candidate first and self second.
    if (!a || !b || a == b || !a->IsLive()) return kFarAway;
    const float* boxA = a->BoundingBox();
    const float* boxB = b->BoundingBox();
    const float dx = Gap(boxA[0], boxA[2], boxB[0], boxB[2]);
    const float dy = Gap(boxA[1], boxA[3], boxB[1], boxB[3]);
    return std::sqrt(dx * dx + dy * dy);
}

// The table is static, so the span stays valid for the whole run.
std::span<const FunctionEntry> Motion_Functions() { return kFunctions; }
