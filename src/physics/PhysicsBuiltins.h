// The physics built-ins and variables, registered under "Physics..".
#pragma once

#include <cstdint>

class CInstance;

// The built-ins in their order, then the phy_* variables' accessors.
void Physics_RegisterFunctions();
// The world and fixture definition built-ins (src/physics/PhysicsWorldBuiltins.cpp).
void Physics_RegisterWorldFunctions();
// The built-ins on self's body (src/physics/PhysicsBodyBuiltins.cpp).
void Physics_RegisterBodyFunctions();
// The joint built-ins (src/physics/PhysicsJointBuiltins.cpp).
void Physics_RegisterJointFunctions();
// The particle built-ins (src/physics/PhysicsParticleBuiltins.cpp).
void Physics_RegisterParticleFunctions();
// The ray cast and the engine check switch (src/physics/PhysicsQueryBuiltins.cpp).
void Physics_RegisterQueryFunctions();
void Physics_InstallVariables();

// Binds a definition to every live instance the target names; the last
// bound-fixture id, or -1.
int32_t Physics_BindFixtureToTargets(int32_t fixtureId, int32_t target, float ox, float oy, CInstance* self,
                                     CInstance* other);
