/*
 * Turns lists of control points into measured polylines and keeps them in a table of numbered,
 * named slots. Edits such as InsertPoint or Shift change the control points and then run Compute,
 * which rebuilds the polyline and the running length at its vertices. GetPosition looks up a
 * fraction of that length, and Draw samples GetPosition into the vertex batch through the hooks.
 * Code that writes a path's public fields directly has to call Compute itself, or positions still
 * follow the old shape. Slots are filled from a PATH chunk or at run time, and deleting a path
 * leaves its slot empty so that other indices stay valid.
 */
#include "startup/Path.h"

#include "startup/AssetChunk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Resize changes both vectors together, so one index serves both, and entries from count up are
// null. The table owns the paths (delete) and the names (strdup, so free).
struct PathTable {
    std::vector<CPath*> slots;  // capacity entries; the first count are in use
    std::vector<char*> names;
    int32_t count = 0;
};
PathTable g_pathTable;
PathDrawHooks g_drawHooks;

char* CopyName(const char* text) { return text ? strdup(text) : nullptr; }

// Frees nothing: a smaller capacity may only cut off entries that are already null.
void Resize(int32_t capacity)
{
    g_pathTable.slots.resize(static_cast<size_t>(capacity), nullptr);
    g_pathTable.names.resize(static_cast<size_t>(capacity), nullptr);
}

char* NewPathName(int32_t index)
{
    char text[32];
    // The prefix takes 9 characters and an int at most 11, so 32 bytes hold any index with its
    // terminator.
    snprintf(text, sizeof text, "__newpath%d", index);
    return strdup(text);
}

// Leaves both entries null, so running it on an empty slot does nothing; Path_FreeAll relies on
// that.
void FreeSlot(int32_t index)
{
    delete g_pathTable.slots[static_cast<size_t>(index)];
    g_pathTable.slots[static_cast<size_t>(index)] = nullptr;
    free(g_pathTable.names[static_cast<size_t>(index)]);
    g_pathTable.names[static_cast<size_t>(index)] = nullptr;
}

PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.speed + b.speed) * 0.5f};
}

// Squared, to spare the root: a limit of 16 means a distance of 4.
float Dist2(const PathPoint& a, const PathPoint& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The table is written only after the checks have passed, so a refused entry leaves its slot null.
bool LoadEntry(const WadChunk& chunk, uint32_t index, uint32_t offset)
{
    AssetEntryReader r(chunk, "path", index);
    const char* name = nullptr;
    if (!r.Begin(offset, 20) || !r.Name(0, &name)) return false;
    const uint32_t points = r.U32(16);
    // The count is bounded before use so that it fits int32_t and 12 bytes a point stay below
    // 2^31. Three points ask for 36 bytes from offset 20.
    if (points > static_cast<uint32_t>(INT32_MAX / 12) || !r.Need(20, 12ull * points, "control points")) {
        return r.Fail("control point count", "does not fit in the chunk");
    }
    auto* path = new CPath();
    path->kind = r.I32(4);
    path->closed = r.I32(8) != 0;
    // A loaded precision is a subdivision depth: unbounded it would ask
    // for 2^d points per section.
    path->precision = std::clamp(r.I32(12), 0, kPathMaxPrecision);
    path->count = path->controlCapacity = static_cast<int32_t>(points);
    // At least one element is requested, because malloc(0) may return null.
    path->points = static_cast<PathPoint*>(malloc(sizeof(PathPoint) * std::max<size_t>(points, 1)));
    for (uint32_t i = 0; i < points; ++i) {
        const uint64_t at = 20 + 12ull * i;
        path->points[i] = {r.F32(at), r.F32(at + 4), r.F32(at + 8)};
    }
    // The entry holds control points only; the polyline is derived once kind, closed and precision
    // are set.
    path->Compute();
    g_pathTable.slots[index] = path;
    g_pathTable.names[index] = CopyName(name);
    return true;
}

}  // namespace

PathDrawHooks& Path_DrawHooks() { return g_drawHooks; }

// --- CPath -----------------------------------------------------------------------------------

CPath::~CPath()
{
    free(points);
    free(computed);
}

// Grows to exactly n and never shrinks. The block may move, so pointers into points are stale
// afterwards.
void CPath::ReserveControl(int32_t n)
{
    if (n <= controlCapacity) return;
    points = static_cast<PathPoint*>(realloc(points, sizeof(PathPoint) * static_cast<size_t>(n)));
    controlCapacity = n;
}

void CPath::PushPoint(float x, float y, float speed)
{
    if (computedCount + 1 > computedCapacity) {
        // Grows 11 at a time: 11, 22, 33. Compute keeps the buffer, so a recomputation of the same
        // size allocates nothing.
        computedCapacity = computedCount + 1 + 10;
        computed = static_cast<PathComputedPoint*>(
            realloc(computed, sizeof(PathComputedPoint) * static_cast<size_t>(computedCapacity)));
    }
    computed[computedCount++] = {x, y, speed, 0};
}

// Adds the inner points of the quadratic curve from s to e with control point k, in order along
// the curve; the ends are left to the caller. The curve's middle m splits it: the first half
// recurses, m is added, and the loop goes on with the second half. From (0,0), (10,0), (10,10) m
// is (7.5,2.5). A depth of 4 gives at most 15 points.
void CPath::Subdivide(int32_t depth, PathPoint s, PathPoint k, PathPoint e)
{
    while (depth > 0) {
        const PathPoint m = {(s.x + 2 * k.x + e.x) * 0.25f, (s.y + 2 * k.y + e.y) * 0.25f,
                             (s.speed + 2 * k.speed + e.speed) * 0.25f};
        // A half is split further only while its leg to the control point is longer than 4 units,
        // so short curves stop before the depth runs out.
        if (Dist2(s, k) > 16) Subdivide(depth - 1, s, Mid(s, k), m);
        PushPoint(m.x, m.y, m.speed);
        if (!(Dist2(k, e) > 16)) return;
        --depth;
        s = m;
        k = Mid(k, e);
    }
}

// Each three neighbouring control points a, b, c give one curve from the midpoint of ab to the
// midpoint of bc, pulled towards b. Neighbouring curves share that midpoint and its direction, so
// the joins are smooth.
void CPath::ComputeSmooth()
{
    if (count <= 0) return;
    if (!closed) PushPoint(points[0].x, points[0].y, points[0].speed);
    // With 4 points an open path has sections 0 and 1, and a closed one has 0 to 3, where section
    // 3 wraps to points 3, 0, 1. An open path of one or two points has none.
    const int32_t last = closed ? count - 1 : count - 3;
    for (int32_t i = 0; i <= last; ++i) {
        const PathPoint& a = points[i % count];
        const PathPoint& b = points[(i + 1) % count];
        const PathPoint& c = points[(i + 2) % count];
        Subdivide(precision, Mid(a, b), b, Mid(b, c));
    }
    if (closed) {
        // Nothing to close when the subdivision added no point.
        if (computedCount > 0) PushPoint(computed[0].x, computed[0].y, computed[0].speed);
    } else {
        // The curves stop at the last midpoint, so the end point is added to make the open path
        // reach it. A single control point gives two equal vertices and length 0.
        PushPoint(points[count - 1].x, points[count - 1].y, points[count - 1].speed);
    }
}

// Vertices (0,0), (3,4), (3,10) get the lengths 0, 5, 11. GetPosition's binary search needs these
// never to decrease.
void CPath::ComputeLengths()
{
    length = 0;
    if (computedCount == 0) return;
    computed[0].length = 0;
    for (int32_t i = 1; i < computedCount; ++i) {
        const float dx = computed[i].x - computed[i - 1].x, dy = computed[i].y - computed[i - 1].y;
        length += std::sqrt(dx * dx + dy * dy);
        computed[i].length = length;
    }
}

void CPath::Compute()
{
    computedCount = 0;
    if (kind == 1) {
        ComputeSmooth();
    } else if (count > 0) {
        for (int32_t i = 0; i < count; ++i) PushPoint(points[i].x, points[i].y, points[i].speed);
        // Repeating the first point makes the closing side part of the length: three points give
        // four vertices.
        if (closed) PushPoint(points[0].x, points[0].y, points[0].speed);
    }
    ComputeLengths();
}

void CPath::Assign(const CPath& source)
{
    // Without this test the path would free its own points before copying them.
    if (&source == this) return;
    kind = source.kind;
    closed = source.closed;
    precision = source.precision;
    free(points);
    points = nullptr;
    controlCapacity = 0;
    ReserveControl(source.count);
    count = source.count;
    if (count > 0) memcpy(points, source.points, sizeof(PathPoint) * static_cast<size_t>(count));
    Compute();
}

// An index equal to count appends; anything outside 0 to count is ignored.
void CPath::InsertPoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index > count) return;
    // Leaves spare room for later inserts: an empty path gets 6 places, and the seventh point
    // raises that to 12.
    if (count >= controlCapacity) ReserveControl(count + 6);
    memmove(points + index + 1, points + index, sizeof(PathPoint) * static_cast<size_t>(count - index));
    points[index] = {x, y, speed};
    ++count;
    Compute();
}

void CPath::DeletePoint(int32_t index)
{
    if (index < 0 || index >= count) return;
    memmove(points + index, points + index + 1, sizeof(PathPoint) * static_cast<size_t>(count - index - 1));
    --count;
    Compute();
}

// Kind, closed and precision survive. The zeroed fields match what Compute leaves for an empty
// path, so it isn't run.
void CPath::Clear()
{
    free(points);
    free(computed);
    points = nullptr;
    computed = nullptr;
    count = controlCapacity = computedCapacity = computedCount = 0;
    length = 0;
}

void CPath::Reverse()
{
    if (count < 2) return;
    std::reverse(points, points + count);
    Compute();
}

void CPath::Shift(float dx, float dy)
{
    for (int32_t i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    Compute();
}

void CPath::Append(const CPath& source)
{
    const int32_t added = source.count;
    if (added <= 0) return;
    // Done before source.points is read: if the source is this path, realloc may move the block,
    // and the later read sees the new address.
    ReserveControl(count + added);
    // The source may be this path: its points are read before any is written.
    memmove(points + count, source.points, sizeof(PathPoint) * static_cast<size_t>(added));
    count += added;
    Compute();
}

// The source must not lie in this path's own buffer, which ReserveControl may move. An n of 0 or
// less empties the path.
void CPath::SetPoints(const PathPoint* source, int32_t n)
{
    count = 0;
    if (n > 0) {
        ReserveControl(n);
        memcpy(points, source, sizeof(PathPoint) * static_cast<size_t>(n));
        count = n;
    }
    Compute();
}

// The middle of the bounding box, not the mean of the points: (0,0), (10,0), (10,4) give (5,2).
void CPath::GetCentre(float* x, float* y) const
{
    if (count == 0) {
        *x = *y = 0;
        return;
    }
    float minX = 1e8f, maxX = -1e8f, minY = 1e8f, maxY = -1e8f;
    for (int32_t i = 0; i < count; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    *x = (maxX + minX) / 2;
    *y = (maxY + minY) / 2;
}

void CPath::TransformAboutCentre(void (*change)(PathPoint* p, const float* args), const float* args)
{
    float cx, cy;
    // Taken once before the loop, since the moved points would shift the centre; change sees
    // coordinates relative to it.
    GetCentre(&cx, &cy);
    for (int32_t i = 0; i < count; ++i) {
        points[i].x -= cx;
        points[i].y -= cy;
        change(&points[i], args);
        points[i].x += cx;
        points[i].y += cy;
    }
    Compute();
}

// t is a fraction of the length, clamped to 0..1. A path without vertices gives (0, 0) and speed
// 100; one of length 0 gives its first vertex.
void CPath::GetPosition(float t, float* x, float* y, float* speed) const
{
    *x = 0;
    *y = 0;
    *speed = 100;
    if (computedCount == 0) return;
    const PathComputedPoint* p = &computed[0];
    if (computedCount > 1 && length != 0) {
        t = std::clamp(t, 0.0f, 1.0f);
        if (t >= 1) p = &computed[computedCount - 1];
        if (t > 0 && t < 1) {
            const float target = length * t;
            // The first section whose end lies beyond the target (the last
            // one when none does); the lengths only grow along the path.
            const PathComputedPoint* ends = computed + 1;
            // The last end is left out of the search, so s + 1 stays inside the array. With
            // lengths 0, 5, 11 and t 0.5 the target is 5.5: s is 1 and f is 0.5 / 6.
            const PathComputedPoint* end = std::upper_bound(
                ends, ends + computedCount - 2, target,
                [](float v, const PathComputedPoint& q) { return v < q.length; });
            const int32_t s = static_cast<int32_t>(end - ends);
            const PathComputedPoint& a = computed[s];
            const PathComputedPoint& b = computed[s + 1];
            const float span = b.length - a.length;
            // Only the last section can have no span here, when rounding lifts the target to the
            // full length and the last two vertices coincide.
            if (span != 0) {
                const float f = (target - a.length) / span;
                *x = a.x + (b.x - a.x) * f;
                *y = a.y + (b.y - a.y) * f;
                *speed = a.speed + (b.speed - a.speed) * f;
                return;
            }
            p = &a;
        }
    }
    *x = p->x;
    *y = p->y;
    *speed = p->speed;
}

void CPath::Draw(float x, float y, bool absolute) const
{
    float x0, y0, s;
    GetPosition(0, &x0, &y0, &s);
    // Absolute adds (x, y) to the path's own coordinates; otherwise the start lands on (x, y). A
    // start of (10,20) drawn at (100,50) moves by (90,30).
    const float ox = absolute ? x : x - x0, oy = absolute ? y : y - y0;
    // One vertex for every 4 units, so a length of 100 gives 25; very short paths round to 0 and
    // draw nothing.
    double c = std::nearbyint(static_cast<double>(length) * 0.25);
    if (!(c > 0)) return;
    if (closed) c += 1;
    // A count past the int range would wrap the vertex reservation.
    if (c > static_cast<double>(INT32_MAX) / sizeof(PathVertex)) return;
    const PathDrawHooks& h = g_drawHooks;
    const int32_t n = static_cast<int32_t>(c);
    PathVertex* v = h.reserveLineStrip ? h.reserveLineStrip(n) : nullptr;
    if (!v) return;
    const float z = h.depth ? h.depth() : 0.0f;
    const uint32_t colour = h.colour ? h.colour() : 0xFF000000u;
    const float step = 1.0f / static_cast<float>(n);
    float f = 0;
    for (int32_t k = 0; k < n; ++k, f += step) {
        float px, py;
        GetPosition(f, &px, &py, &s);
        v[k] = {px + ox, py + oy, z, colour};
    }
}

// --- The table ---------------------------------------------------------------------------------

int32_t Path_Count() { return g_pathTable.count; }

CPath* Path_Get(int32_t index)
{
    return index >= 0 && index < g_pathTable.count ? g_pathTable.slots[static_cast<size_t>(index)] : nullptr;
}

// The array moves when the table grows, so fetch it again after adding or loading paths.
const void* const* Path_Slots() { return reinterpret_cast<const void* const*>(g_pathTable.slots.data()); }

// Also answers the placeholder for a path without a name, such as one made by Path_Recreate in a
// deleted slot.
const char* Path_GetName(int32_t index)
{
    if (!Path_Get(index)) return "<undefined>";
    const char* name = g_pathTable.names[static_cast<size_t>(index)];
    return name ? name : "<undefined>";
}

// Takes the slot at count, even when earlier ones are empty, so an old index never comes to mean
// the new path.
int32_t Path_Add()
{
    const int32_t index = g_pathTable.count;
    const int32_t capacity = static_cast<int32_t>(g_pathTable.slots.size());
    if (index + 1 > capacity) {
        // Grows by half, or to index + 11 where that is too little: 0 becomes 11, then 16, then
        // 24.
        const int32_t grown = capacity * 3 / 2;
        Resize(grown >= index + 1 ? grown : index + 11);
    }
    g_pathTable.count = index + 1;
    g_pathTable.names[static_cast<size_t>(index)] = NewPathName(index);
    g_pathTable.slots[static_cast<size_t>(index)] = new CPath();
    Asset_NameAdded(ASSET_PATH, index);
    return index;
}

int32_t Path_Duplicate(int32_t index)
{
    const CPath* source = Path_Get(index);
    if (!source) return -1;
    const int32_t made = g_pathTable.count;
    // Moves only the pointers in the table, so source stays valid.
    Resize(made + 1);
    g_pathTable.count = made + 1;
    g_pathTable.names[static_cast<size_t>(made)] = NewPathName(made);
    auto* path = new CPath();
    g_pathTable.slots[static_cast<size_t>(made)] = path;
    path->Assign(*source);
    Asset_NameAdded(ASSET_PATH, made);
    return made;
}

bool Path_Delete(int32_t index)
{
    if (!Path_Get(index)) return false;
    // Reported while the path and its name are still in the table.
    Asset_NameRemoved(ASSET_PATH, index);
    FreeSlot(index);
    return true;
}

// A slot that already holds a path returns it unchanged.
CPath* Path_Recreate(int32_t index)
{
    if (index < 0 || index >= g_pathTable.count) return nullptr;
    CPath*& slot = g_pathTable.slots[static_cast<size_t>(index)];
    if (!slot) slot = new CPath();
    return slot;
}

void Path_FreeAll()
{
    for (int32_t i = 0; i < static_cast<int32_t>(g_pathTable.slots.size()); ++i) FreeSlot(i);
    g_pathTable = PathTable();
    Asset_NamesChanged(ASSET_PATH);
}

int32_t Path_Capacity() { return static_cast<int32_t>(g_pathTable.slots.size()); }

bool PATH_Load(const WadChunk& chunk)
{
    // The old paths are gone even if the load then fails, and entries read before a failure stay.
    Path_FreeAll();
    uint32_t count;
    if (!AssetChunk_Slots(chunk, 0, &count)) return false;
    Resize(static_cast<int32_t>(count));
    g_pathTable.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The offsets follow the 4-byte count, so slot 3 is read at byte 16. Offset 0 leaves the
        // slot empty but keeps its index.
        const uint32_t offset = Wad_ReadU32(chunk.data + 4 + 4ull * i);
        if (offset && !LoadEntry(chunk, i, offset)) return false;
    }
    return true;
}

AssetTable Path_AssetTable()
{
    AssetTable t;
    t.count = Path_Count;
    // Gives null rather than Path_GetName's placeholder, which would look like a real name.
    t.name = [](int32_t index) -> const char* {
        return Path_Get(index) ? g_pathTable.names[static_cast<size_t>(index)] : nullptr;
    };
    t.exists = [](int32_t index) { return Path_Get(index) != nullptr; };
    return t;
}
