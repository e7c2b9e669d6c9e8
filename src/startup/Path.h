// Paths: named lists of control points, each path keeping the polyline it
// computes from them (straight, or a subdivided quadratic curve through
// the midpoints of its sections) with the running length along it; the
// path table and its PATH chunk. Main thread only.
#pragma once

#include "startup/AssetRegistry.h"

#include <cstdint>

struct WadChunk;

struct PathPoint {
    float x, y, speed;
};

struct PathComputedPoint {
    float x, y, speed, length;
};

// One vertex of a drawn path: position, depth and colour (0xAABBGGRR).
struct PathVertex {
    float x, y, z;
    uint32_t colour;
};

// How paths reach the vertex batch, filled by drawing. Unfilled: paths
// draw nothing.
struct PathDrawHooks {
    // Room for `count` untextured vertices of one line strip, or null.
    PathVertex* (*reserveLineStrip)(int32_t count) = nullptr;
    float (*depth)() = nullptr;       // unfilled: 0
    uint32_t (*colour)() = nullptr;   // unfilled: opaque black
};
PathDrawHooks& Path_DrawHooks();

constexpr int32_t kPathMaxPrecision = 8;

class CPath {
public:
    CPath() = default;
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    void Compute();
    void Assign(const CPath& source);
    void InsertPoint(int32_t index, float x, float y, float speed);
    void DeletePoint(int32_t index);
    void Clear();
    void Reverse();
    void Shift(float dx, float dy);
    void GetCentre(float* x, float* y) const;
    void GetPosition(float t, float* x, float* y, float* speed) const;
    void Draw(float x, float y, bool absolute) const;
    // Appends copies of the source's control points (the source may be this path).
    void Append(const CPath& source);
    // Replaces the control points with copies of these, then computes once.
    void SetPoints(const PathPoint* source, int32_t n);
    // Moves every control point about the centre by the transform, then computes.
    void TransformAboutCentre(void (*change)(PathPoint* p, const float* args), const float* args);

    int32_t controlCapacity = 0;
    PathPoint* points = nullptr;
    int32_t computedCapacity = 0;
    PathComputedPoint* computed = nullptr;
    int32_t count = 0;
    int32_t kind = 0;  // 1 smooth, anything else straight
    bool closed = true;
    int32_t precision = 4;
    int32_t computedCount = 0;
    float length = 0;

private:
    void PushPoint(float x, float y, float speed);
    void Subdivide(int32_t depth, PathPoint s, PathPoint k, PathPoint e);
    void ComputeSmooth();
    void ComputeLengths();
    void ReserveControl(int32_t n);
};

// The table: slots (null: empty) and their names (null: none).
int32_t Path_Count();
CPath* Path_Get(int32_t index);  // null for an invalid index or an empty slot
const void* const* Path_Slots();
const char* Path_GetName(int32_t index);  // "<undefined>" when there is no path
int32_t Path_Add();
int32_t Path_Duplicate(int32_t index);
// Frees the path and its name; the slot stays, empty. False when it held none.
bool Path_Delete(int32_t index);
// Puts a new path into an empty slot in range (the name is left alone).
CPath* Path_Recreate(int32_t index);
void Path_FreeAll();
// Slots allocated (count and above are unused).
int32_t Path_Capacity();

bool PATH_Load(const WadChunk& chunk);

AssetTable Path_AssetTable();
void Path_RegisterFunctions();
