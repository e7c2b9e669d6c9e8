// Particle systems on room layers: the element each system sits on, moves
// between layers and depths, and the room end and start that carry
// persistent systems to the next room. Main thread only.
#pragma once

#include <cstdint>

struct CLayerParticleElement;

// A new particle-system element placed for a system: -1 the current
// room's managed depth-0 layer; else the layer of that id in the target
// room (the current room's depth-0 layer when the target is another room).
// Null when the layer is not found; unplaced when no room runs.
CLayerParticleElement* ParticleSystem_CreateElement(int32_t layerId);
// The system moves to its depth at the next application of deferred changes.
void ParticleSystem_SetDepth(int32_t index, float depth);
void ParticleSystem_ApplyPendingDepths();
// The system's element moves to the layer of that id (or to its depth
// when the layer is not in the current room).
void ParticleSystem_SetLayer(int32_t index, int32_t layerId);
// The id of the layer holding the system's element in the current room, -1 none.
int32_t ParticleSystem_LayerId(int32_t index);

// Room end: systems to be destroyed go; the others leave their element
// and remember the name of a named layer. Room start: they come back on
// the layer of that name (made at their depth when missing) or at their depth.
void ParticleSystem_UnlinkLayers();
void ParticleSystem_RelinkLayers();
// Forgets the pending depths and the remembered layers (game end, tests).
void ParticleRooms_Reset();
