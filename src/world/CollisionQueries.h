// The collision queries: which instances of a target lie at a point, in a
// rectangle, in the ellipse inside a rectangle or along a segment, whether
// an instance would meet others at another position, how many instances a
// target has, and the snapping and bouncing that hang on those answers.
// Rectangle, line and place tests find their candidates through the
// collision trees (the caller's or the given space only); point and
// ellipse queries walk the lists and see every space. Main thread only, and
// not re-entrant: no query starts from inside another's tree search.
//
// Targets: -3 every instance, kInstanceIdBase and up an instance id, any
// other value an object index (its instances and its descendants'); other
// negative values find nothing. Without a running room every query gives
// its neutral result.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

// Every match of a query in the order found; without one a query stops at
// its first match.
using CollisionCollector = std::vector<CInstance*>;

// The shape queries. `me` is the calling instance (null for a struct or no
// caller): not-me skips it. They return the first match, or null (always
// null with a collector).
CInstance* Collision_Point(const CInstance* me, float x, float y, int32_t target, bool precise, bool notMe,
                           CollisionCollector* collector);
CInstance* Collision_Rectangle(const CInstance* me, float x1, float y1, float x2, float y2, int32_t space,
                               int32_t target, bool precise, bool notMe, CollisionCollector* collector);
CInstance* Collision_Ellipse(const CInstance* me, float x1, float y1, float x2, float y2, int32_t target,
                             bool precise, bool notMe, CollisionCollector* collector);
CInstance* Collision_Line(const CInstance* me, float x1, float y1, float x2, float y2, int32_t space,
                          int32_t target, bool precise, bool notMe, CollisionCollector* collector);
// The first live instance of the space whose precise mask holds the point.
CInstance* Collision_InstancePosition(float x, float y, int32_t space, int32_t target,
                                      CollisionCollector* collector);

// The live instances of the target, counting those moved into an object
// type or activated during this step, before the upkeep has moved them.
int32_t Instance_Count(int32_t target);

// The place tests, snapping and bouncing are CInstance's (declared with
// the class, defined in src/world/CollisionQueries.cpp).
