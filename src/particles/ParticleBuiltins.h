// The particle built-ins: the part_type_* ones, then those of systems,
// particles and emitters, then the built-in effects', registered in that order.
#pragma once

#include "core/RValue.h"

#include <cstdint>

void ParticleType_RegisterFunctions();
void ParticleSystem_RegisterFunctions();
// All three, in their order (the "Particle.." category).
void InitParticleFunctions();

// The info struct of a live system, or of an asset.
void ParticleSystem_GetInfo(RValue& result, int32_t system);
void ParticleAsset_GetInfo(RValue& result, int32_t asset);
