// The layer effects of the running game: made for the rooms' layers at game
// start, stepped once per frame (an FX object shared by layers steps once),
// told of room start and end, and let go at game end. The temporary
// surfaces the filters draw through are swept here each frame. Main thread.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class CInstance;

void EffectsManager_Init();
void EffectsManager_Shutdown();
void EffectsManager_Step();
// Calls the method of that name on the host of every effect of the current
// room's effect layers, whatever their visibility or enabled flags.
void EffectsManager_DispatchEvent(const char* name);
// The instance every effect constructor runs with as self (made at Init).
CInstance* EffectsManager_HostInstance();
// A layer's effect value: the FX object's host method with the layer id.
void EffectsManager_CallLayerMethod(const RValue& effect, const char* method, int32_t layerId);
