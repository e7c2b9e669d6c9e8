// The records one step hands down to the island and contact solvers.
#pragma once

#include "physics/engine/EngineMath.h"

#include <cstdint>

namespace physics {

struct b2TimeStep {
    float dt;
    float inv_dt;   // 0 when dt is not positive
    float dtRatio;  // dt × the previous step's inv_dt, to scale warm starts
    int32_t velocityIterations;
    int32_t positionIterations;
    bool warmStarting;
};

struct b2Position {
    b2Vec2 c;
    float a;
};

struct b2Velocity {
    b2Vec2 v;
    float w;
};

class b2Body;

struct b2SolverData {
    b2TimeStep step;
    b2Position* positions;
    b2Velocity* velocities;
    // The island's bodies by island index.
    b2Body* const* bodies = nullptr;
    int32_t bodyCount = 0;
};

}  // namespace physics
