// Tilemaps answer the world's point, shape and instance tests, so that
// every query that takes an object or an instance can take a tilemap
// reference too. Tilemaps live with the layers above the world, which fill
// the hook record. Each test is true on a hit; with a list it appends the
// tilemap reference (kind tilemap, the element id) on a hit. Unfilled: no
// tilemap exists and nothing hits. Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <vector>

class CInstance;

struct TilemapTestHooks {
    bool (*pointPlace)(float x, float y, int32_t element, std::vector<RValue>* hits) = nullptr;
    bool (*instancePlace)(CInstance* instance, float x, float y, int32_t element, std::vector<RValue>* hits) = nullptr;
    bool (*collisionRect)(float x1, float y1, float x2, float y2, int32_t element, bool precise, bool ellipse,
                          std::vector<RValue>* hits) = nullptr;
    bool (*collisionLine)(float x1, float y1, float x2, float y2, int32_t element, bool precise,
                          std::vector<RValue>* hits) = nullptr;
    bool (*elementPosition)(int32_t element, float* x, float* y) = nullptr;
};
TilemapTestHooks& Tilemap_TestHooks();

// Whether (x, y) lies on a shown tile (precise tile sets: on a set mask bit).
bool Tilemap_PointPlace(float x, float y, int32_t element, std::vector<RValue>* hits);
// Whether the instance, standing at (x, y), overlaps a shown tile. Its
// position and box are as before on every exit, a raised error included.
bool Tilemap_InstancePlace(CInstance* instance, float x, float y, int32_t element, std::vector<RValue>* hits);
// Whether the rectangle (or the ellipse inside it) meets a shown tile;
// `precise` lets a precise tile set's masks decide.
bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, int32_t element, bool precise, bool ellipse,
                           std::vector<RValue>* hits);
// Whether the segment meets a shown tile.
bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, int32_t element, bool precise,
                           std::vector<RValue>* hits);
// The tilemap element's position in its layer; false (0, 0) when it is not
// found (the distance the ordered lists sort tilemaps by).
bool Tilemap_ElementPosition(int32_t element, float* x, float* y);
