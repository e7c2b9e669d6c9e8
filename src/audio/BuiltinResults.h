// What the sound, listener, emitter and group built-ins hand back: reals,
// bools (the reals 1 and 0, as scripts compare and count with them), plain
// integers, and the value of a library getter or its neutral value.
#pragma once

#include "audio/Audio.h"
#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "vm/RefKind.h"

#include <cstdint>

inline void Real(RValue& result, double value) { RValue_SetReal(&result, value); }

inline void Bool(RValue& result, bool value)
{
    result.kind = RV_BOOL;
    result.flags = 0;
    result.real = value ? 1.0 : 0.0;
}

inline void Int32(RValue& result, int32_t value)
{
    result.kind = RV_INT32;
    result.flags = 0;
    result.i64 = value;
}

// A sound reference (assets, buffer sounds, queues, streams, instances).
inline void SoundRef(RValue& result, int32_t id)
{
    result.kind = RV_REF;
    result.flags = 0;
    result.i64 = (static_cast<int64_t>(REFKIND_SOUND) << 32) | static_cast<uint32_t>(id);
}

// A library getter of an index as a real; the neutral value when the guard
// or the library refuses.
template <typename T>
void GetByIndex(RValue& result, int32_t index, int32_t (*call)(int32_t, T*), const char* guard, T neutral)
{
    T out = neutral;
    if (AudioGuard(guard)) Audio_CheckResult(call(index, &out));
    Real(result, static_cast<double>(out));
}
