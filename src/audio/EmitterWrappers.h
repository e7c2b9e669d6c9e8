// The engine's guarded wrappers around emitters and the listener that other
// engine code (the play parameters, the sequence player) calls.
#pragma once

#include <cstdint>

// The new emitter's index, or -1.
int32_t Audio_EmitterCreate();
bool Audio_EmitterExists(int32_t emitter);
// 1 when refused.
int32_t Audio_EmitterGetListenerMask(int32_t emitter);
void Audio_ListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                                  double upZ);
