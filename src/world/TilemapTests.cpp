/*
 * Forwards the world's tilemap queries to function pointers held in one shared record, which other
 * code fills through the accessor. A query whose pointer is null answers false and leaves the hit
 * list alone.
 */
#include "world/TilemapTests.h"

namespace {
TilemapTestHooks g_hooks;
}

TilemapTestHooks& Tilemap_TestHooks() { return g_hooks; }

bool Tilemap_PointPlace(float x, float y, int32_t element, std::vector<RValue>* hits)
{
    return g_hooks.pointPlace && g_hooks.pointPlace(x, y, element, hits);
}

bool Tilemap_InstancePlace(CInstance* instance, float x, float y, int32_t element, std::vector<RValue>* hits)
{
    return g_hooks.instancePlace && g_hooks.instancePlace(instance, x, y, element, hits);
}

bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, int32_t element, bool precise, bool ellipse,
                           std::vector<RValue>* hits)
{
    return g_hooks.collisionRect && g_hooks.collisionRect(x1, y1, x2, y2, element, precise, ellipse, hits);
}

bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, int32_t element, bool precise,
                           std::vector<RValue>* hits)
{
    return g_hooks.collisionLine && g_hooks.collisionLine(x1, y1, x2, y2, element, precise, hits);
}

// The outputs are zeroed before the hook is tried, so a missing hook leaves (0, 0); both pointers
// must be valid.
bool Tilemap_ElementPosition(int32_t element, float* x, float* y)
{
    *x = *y = 0;
    return g_hooks.elementPosition && g_hooks.elementPosition(element, x, y);
}
