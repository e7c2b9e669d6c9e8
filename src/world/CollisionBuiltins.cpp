/*
 * Answers collision queries from script through one templated handler, driven by a table with a
 * row per built-in. The handler turns the arguments into a Question, then puts it to each element
 * of the target in turn, either to the instance queries or to the tilemap tests. The plain forms
 * stop at the first hit and return a reference, while the list forms gather every hit, sort them
 * if asked, append them to a ds_list and return how many there were. Nothing is kept between calls
 * except the list hooks, which have to be filled before a list form can succeed.
 */
#include "world/CollisionBuiltins.h"

#include "core/Error.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "vm/RefKind.h"
#include "world/CollisionQueries.h"
#include "world/CollisionSpaces.h"
#include "world/Instance.h"
#include "world/RoomBuiltins.h"
#include "world/TilemapTests.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kNoone = -4;

CollisionListHooks g_listHooks;

enum class Shape { Point, Rectangle, Ellipse, Line };
// How a form reads its coordinates, and the point its list form sorts by.
enum class Geometry {
    Point,    // x, y
    Box,      // x1, y1, x2, y2: sorted by the centre
    Circle,   // x, y, r: the ellipse in (x - r, y - r, x + r, y + r)
    Segment,  // x1, y1, x2, y2: sorted by the start
};

// One row describes a built-in completely. handleError is a format whose %d receives the kind code
// of the rejected reference, not its index.
struct Form {
    const char* name;
    Shape shape;
    Geometry geometry;
    bool list;
    const char* handleError;
};

constexpr const char* kShapeHandleError = "Collision test being called with handle that isn't a tilemap, instance or object %d\n";

constexpr Form kForms[] = {
    {"collision_point", Shape::Point, Geometry::Point, false,
     "collision_point being called with handle that isn't a tilemap, instance or object %d\n"},
    {"collision_point_list", Shape::Point, Geometry::Point, true,
     "collision_point_list being called with handle that isn't a tilemap, instance or object %d\n"},
    {"collision_rectangle", Shape::Rectangle, Geometry::Box, false,
     "collision_rectangle being called with handle that isn't a tilemap, instance or object %d\n"},
    {"collision_rectangle_list", Shape::Rectangle, Geometry::Box, true,
     "collision_rectangle_list being called with handle that isn't a tilemap, instance or object %d\n"},
    {"collision_circle", Shape::Ellipse, Geometry::Circle, false, kShapeHandleError},
    {"collision_circle_list", Shape::Ellipse, Geometry::Circle, true, kShapeHandleError},
    {"collision_ellipse", Shape::Ellipse, Geometry::Box, false, kShapeHandleError},
    {"collision_ellipse_list", Shape::Ellipse, Geometry::Box, true, kShapeHandleError},
    {"collision_line", Shape::Line, Geometry::Segment, false,
     "collision_line being called with handle that isn't a tilemap, instance or object %d\n"},
    {"collision_line_list", Shape::Line, Geometry::Segment, true,
     "collision_line_list being called with handle that isn't a tilemap, instance or object %d\n"},
};
constexpr int32_t kFormCount = static_cast<int32_t>(std::size(kForms));

// Serves both as the offset of the first argument after the coordinates and as part of the
// argument count in Entries, so the handler and the registration cannot disagree.
constexpr int32_t CoordinateCount(Geometry g)
{
    switch (g) {
    case Geometry::Point:
        return 2;
    case Geometry::Circle:
        return 3;
    default:
        return 4;
    }
}

// One call's question, as each target element is asked it.
struct Question {
    Shape shape;
    float x1, y1, x2, y2;
    float orderX, orderY;  // the list form sorts by the distance from here
    const CInstance* me;   // self when it is an instance
    bool precise, notMe;
    int32_t space;
};

// Self can also be a plain struct, which has no position or mask to test. Such a caller becomes
// null here, and the code below has to allow for that.
const CInstance* AsInstance(CInstance* self)
{
    const CScriptObject* o = InstanceAsObject(self);
    return o && o->m_objectKind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

// The rectangle and line forms search self's collision space; a struct
// searches the space of the instance that called into it, if any.
int32_t SpaceOfCaller(const CInstance* me)
{
    // An instance's own space wins. A struct falls back on the self saved in the current frame,
    // and on space 0 when that is no instance either.
    if (me) return Collision_SpaceOf(me);
    const CExecContext* context = g_pCurrentExec;
    const CInstance* caller = context && context->frame ? AsInstance(context->frame->savedSelf) : nullptr;
    return caller ? Collision_SpaceOf(caller) : 0;
}

void ReadGeometry(Question& q, Geometry g, const RValue* args)
{
    q.x1 = QZGF(args, 0), q.y1 = QZGF(args, 1);
    q.x2 = q.x1, q.y2 = q.y1;
    // Set before the radius is applied, so a circle is sorted from its centre. For x 10, y 20, r 5
    // the box becomes (5, 15, 15, 25) while the order point stays (10, 20).
    q.orderX = q.x1, q.orderY = q.y1;
    if (g == Geometry::Circle) {
        const float r = QZGF(args, 2);
        q.x1 -= r, q.y1 -= r, q.x2 += r, q.y2 += r;
    } else if (g == Geometry::Box || g == Geometry::Segment) {
        q.x2 = QZGF(args, 2), q.y2 = QZGF(args, 3);
    }
    if (g == Geometry::Box) q.orderX = (q.x1 + q.x2) / 2, q.orderY = (q.y1 + q.y2) / 2;
}

// With a null collector the caller uses the returned instance. With a collector it reads the hits
// from there and ignores the return value.
CInstance* AskInstances(const Question& q, int32_t target, CollisionCollector* collector)
{
    switch (q.shape) {
    case Shape::Point:
        return Collision_Point(q.me, q.x1, q.y1, target, q.precise, q.notMe, collector);
    case Shape::Rectangle:
        return Collision_Rectangle(q.me, q.x1, q.y1, q.x2, q.y2, q.space, target, q.precise, q.notMe, collector);
    case Shape::Ellipse:
        return Collision_Ellipse(q.me, q.x1, q.y1, q.x2, q.y2, target, q.precise, q.notMe, collector);
    case Shape::Line:
        return Collision_Line(q.me, q.x1, q.y1, q.x2, q.y2, q.space, target, q.precise, q.notMe, collector);
    }
    return nullptr;
}

// A rectangle and an ellipse share one test, told apart by a flag. The point test takes no precise
// setting, and self, notme and the space play no part for tilemaps.
bool AskTilemap(const Question& q, int32_t element)
{
    switch (q.shape) {
    case Shape::Point:
        return Tilemap_PointPlace(q.x1, q.y1, element, nullptr);
    case Shape::Rectangle:
    case Shape::Ellipse:
        return Tilemap_CollisionRect(q.x1, q.y1, q.x2, q.y2, element, q.precise, q.shape == Shape::Ellipse, nullptr);
    case Shape::Line:
        return Tilemap_CollisionLine(q.x1, q.y1, q.x2, q.y2, element, q.precise, nullptr);
    }
    return false;
}

// One element of the target: a tilemap's layer element id, or an instance
// target number.
struct TargetItem {
    bool tilemap;
    int32_t index;
};

// False (after raising the form's handle error) for a reference of any
// other kind.
bool ReadTarget(const RValue* v, const char* handleError, TargetItem* item)
{
    // A plain number is taken as an instance target, so a tilemap can be named only by a
    // reference.
    if (RValue_GetKind(v) != RV_REF) {
        *item = {false, QZGI32(v, 0)};
        return true;
    }
    const int32_t code = RefKind_CodeOf(v->i64);
    if (code != REFKIND_TILEMAP && code != REFKIND_OBJECT && code != REFKIND_INSTANCE) {
        Error_Raise(handleError, code);
        return false;
    }
    *item = {code == REFKIND_TILEMAP, RefKind_IndexOf(v->i64)};
    return true;
}

// Calls ask for each element of the target (an array's elements in
// order) until it says stop.
template <class Ask>
void ForEachTarget(const RValue* target, const char* handleError, Ask ask)
{
    TargetItem item;
    if (RValue_GetKind(target) != RV_ARRAY) {
        if (ReadTarget(target, handleError, &item)) ask(item);
        return;
    }
    const ScriptArray* array = target->arr;
    // A null array asks nothing. An element that fails ReadTarget ends the walk, so the elements
    // after it are not asked. Arrays inside the array are not opened, since ReadTarget treats
    // whatever is no reference as a number.
    for (int32_t n = 0; array && n < array->length; ++n) {
        if (!ReadTarget(&array->items[n], handleError, &item) || ask(item)) return;
    }
}

void SetNoone(RValue& result) { Builtin_SetRef(result, REFKIND_INSTANCE, kNoone); }

void FirstMatch(RValue& result, const Question& q, const RValue* target, const char* handleError)
{
    // Set first, so noone is the answer when no element matches, the array is empty or the target
    // is rejected.
    SetNoone(result);
    // The order of the target decides between several hits: the first element that matches wins,
    // whether or not a later one lies nearer.
    ForEachTarget(target, handleError, [&](const TargetItem& t) {
        if (t.tilemap) {
            if (!AskTilemap(q, t.index)) return false;
            Builtin_SetRef(result, REFKIND_TILEMAP, t.index);
            return true;
        }
        const CInstance* found = AskInstances(q, t.index, nullptr);
        if (found) Builtin_SetRef(result, REFKIND_INSTANCE, found->m_id);
        return found != nullptr;
    });
}

// A match of a list form: an instance, or (instance null) a tilemap.
struct Match {
    CInstance* instance;
    int32_t tilemap;
};

std::vector<Match> AllMatches(const Question& q, const RValue* target, const char* handleError)
{
    std::vector<Match> matches;
    CollisionCollector found;
    ForEachTarget(target, handleError, [&](const TargetItem& t) {
        if (t.tilemap) {
            if (AskTilemap(q, t.index)) matches.push_back({nullptr, t.index});
            return false;
        }
        // Emptied for each element, or the hits of the earlier ones would be added again. An
        // instance covered by two elements, such as its object and itself, is still listed once
        // for each.
        found.clear();
        AskInstances(q, t.index, &found);
        for (CInstance* i : found) matches.push_back({i, -1});
        return false;
    });
    return matches;
}

// Nearest first; equal distances in no fixed order.
void SortByDistance(std::vector<Match>& matches, float x, float y)
{
    // Each distance is worked out once, before sorting, rather than in every comparison. Squares
    // order the same way as the distances and need no root: from (0, 0), a match at (3, 4) gets 25
    // and goes before one at (6, 0) with 36.
    std::vector<std::pair<double, Match>> keyed;
    keyed.reserve(matches.size());
    for (const Match& m : matches) {
        float px = 0, py = 0;
        if (m.instance) px = m.instance->m_x, py = m.instance->m_y;
        else Tilemap_ElementPosition(m.tilemap, &px, &py);
        const double dx = double(px) - x, dy = double(py) - y;
        keyed.push_back({dx * dx + dy * dy, m});
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t n = 0; n < keyed.size(); ++n) matches[n] = keyed[n].second;
}

void AppendMatches(int32_t list, const std::vector<Match>& matches)
{
    // One value is refilled for each match, which works because the append hook copies it.
    RValue ref = {{0.0}, 0, RV_UNDEFINED};
    for (const Match& m : matches) {
        if (m.instance) Builtin_SetRef(ref, REFKIND_INSTANCE, m.instance->m_id);
        else Builtin_SetRef(ref, REFKIND_TILEMAP, m.tilemap);
        g_listHooks.append(list, &ref);
    }
}

// args starts at the target here, after the coordinates: 0 is obj, 1 prec, 2 notme, 3 list and 4
// ordered. The list is checked before any search, and a bad id leaves the result at 0. Otherwise
// the result counts this call's matches, not what the list already held.
void ListMatches(RValue& result, const Question& q, const RValue* args, const char* handleError)
{
    Builtin_SetReal(result, 0);
    const int32_t list = QZGI32(args, 3);
    if (!g_listHooks.exists || !g_listHooks.exists(list)) {
        Error_Raise("Data structure with index does not exist.");
        return;
    }
    std::vector<Match> matches = AllMatches(q, args, handleError);
    if (QZGB(args, 4)) SortByDistance(matches, q.orderX, q.orderY);
    AppendMatches(list, matches);
    Builtin_SetReal(result, static_cast<double>(matches.size()));
}

// The handler of kForms[N]. After the coordinates come obj, prec and
// notme, then list and ordered for the list forms.
template <int32_t N>
void F_Collision(RValue& result, CInstance* self, CInstance*, int32_t, RValue* args)
{
    const Form& form = kForms[N];
    Question q{};
    q.shape = form.shape;
    ReadGeometry(q, form.geometry, args);
    const RValue* rest = args + CoordinateCount(form.geometry);
    q.me = AsInstance(self);
    q.precise = QZGB(rest, 1);
    // Without an instance as self there is nothing to leave out, so notme is dropped.
    q.notMe = q.me && QZGB(rest, 2);
    // The other shapes pass no space to their queries, so theirs stays 0 from the initialiser.
    if (form.shape == Shape::Rectangle || form.shape == Shape::Line) q.space = SpaceOfCaller(q.me);
    if (form.list) {
        ListMatches(result, q, rest, form.handleError);
    } else {
        FirstMatch(result, q, rest, form.handleError);
    }
}

// Expands to one entry per row, pairing the name of row N with the handler compiled for N, so the
// order of kForms is also the registration order. The argument count adds 3 to the coordinates, or
// 5 for a list form: collision_circle takes 3 + 3 = 6 and collision_circle_list 3 + 5 = 8.
template <int32_t... N>
constexpr std::array<FunctionEntry, kFormCount> Entries(std::integer_sequence<int32_t, N...>)
{
    return {FunctionEntry{kForms[N].name, F_Collision<N>,
                          CoordinateCount(kForms[N].geometry) + (kForms[N].list ? 5 : 3)}...};
}
constexpr std::array<FunctionEntry, kFormCount> kFunctions = Entries(std::make_integer_sequence<int32_t, kFormCount>());

}  // namespace

CollisionListHooks& Collision_ListHooks() { return g_listHooks; }

std::span<const FunctionEntry> Collision_Functions() { return kFunctions; }
