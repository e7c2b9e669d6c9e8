// The engine's guarded wrappers around emitters and the listener that other
// engine code (the play parameters, the sequence player) calls.
#pragma once

#include <cstdint>

// The new emitter's index, or -1.
int32_t Audio_EmitterCreate();
bool Audio_EmitterExists(int32_t emitter);
// Lets the resource counts and references see the emitter table.
void Audio_InstallEmitterTable();
// 1 when refused.
int32_t Audio_EmitterGetListenerMask(int32_t emitter);
void Audio_EmitterFree(int32_t emitter);
void Audio_EmitterSetBus(int32_t emitter, int32_t bus);
void Audio_EmitterSetPosition(int32_t emitter, double x, double y, double z);
void Audio_EmitterSetGain(int32_t emitter, double gain, int32_t millis);
void Audio_EmitterSetPitch(int32_t emitter, double pitch);
void Audio_EmitterSetFalloff(int32_t emitter, double reference, double maximum, double factor);
void Audio_ListenerSetOrientation(int32_t listener, double atX, double atY, double atZ, double upX, double upY,
                                  double upZ);
