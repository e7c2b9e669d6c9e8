// The library's entry points for buses and effects: creation, slots, the
// emitters routed to a bus, bus parameters, effect parameters and the bands
// of an EQ. Game thread; the mixer applies changes between blocks.
#pragma once

#include <cstdint>

int32_t QZAL_BusCreate(int32_t* outHandle);
int32_t QZAL_BusDestroy(int32_t handle);
int32_t QZAL_BusSetEffect(int32_t handle, int32_t slot, int32_t effect);
// -1 for an empty slot.
int32_t QZAL_BusGetEffect(int32_t handle, int32_t slot, int32_t* outEffect);
int32_t QZAL_BusClearEffect(int32_t handle, int32_t slot);
int32_t QZAL_BusClearEmitters(int32_t handle);
int32_t QZAL_BusGetNumEmitters(int32_t handle, int32_t* out);
// The active emitters routed to the bus; size the array from the count.
int32_t QZAL_BusGetEmitterIds(int32_t handle, int32_t* out);
int32_t QZAL_BusGetParameter(int32_t handle, int32_t index, double* out);
int32_t QZAL_BusSetParameter(int32_t handle, int32_t index, double value);

int32_t QZAL_EffectCreate(int32_t type, const double* values, int32_t* outEffect);
int32_t QZAL_EffectRelease(int32_t effect);
int32_t QZAL_EffectSetParameter(int32_t effect, int32_t index, double value);
int32_t QZAL_EffectSetSubEffect(int32_t eq, int32_t slot, int32_t effect);
