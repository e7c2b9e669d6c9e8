// Script built-ins of the listener and of emitters, registered with the
// other sound built-ins in their family's order.
#pragma once

#include "core/ScriptObject.h"

namespace emitter_builtins {

// Each declaration must match the BUILTIN signature in EmitterBuiltins.cpp; a differing parameter
// list there would define a separate overload and leave this one undefined at link time.
#define EMITTER_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// The three listener names without Set or Get act on listener 0; the Set forms take a listener
// index first.
EMITTER_BUILTIN(F_ListenerPosition);
EMITTER_BUILTIN(F_ListenerVelocity);
EMITTER_BUILTIN(F_ListenerOrientation);
EMITTER_BUILTIN(F_ListenerSetPosition);
EMITTER_BUILTIN(F_ListenerSetVelocity);
EMITTER_BUILTIN(F_ListenerSetOrientation);
EMITTER_BUILTIN(F_ListenerGetData);
// Takes only a gain, for listener 0; F_SetMasterGain takes the listener and then the gain.
EMITTER_BUILTIN(F_MasterGain);
EMITTER_BUILTIN(F_SetMasterGain);
EMITTER_BUILTIN(F_GetMasterGain);
EMITTER_BUILTIN(F_GetGlobalListenerMask);
EMITTER_BUILTIN(F_SetGlobalListenerMask);
EMITTER_BUILTIN(F_GetListenerInfo);
EMITTER_BUILTIN(F_GetListenerCount);

EMITTER_BUILTIN(F_EmitterCreate);
EMITTER_BUILTIN(F_EmitterFree);
EMITTER_BUILTIN(F_EmitterExists);
EMITTER_BUILTIN(F_EmitterGetX);
EMITTER_BUILTIN(F_EmitterGetY);
EMITTER_BUILTIN(F_EmitterGetZ);
// A name without Get is the setter of the pair, as with F_EmitterVelocity, F_EmitterGain and
// F_EmitterPitch.
EMITTER_BUILTIN(F_EmitterPosition);
EMITTER_BUILTIN(F_EmitterGetVx);
EMITTER_BUILTIN(F_EmitterGetVy);
EMITTER_BUILTIN(F_EmitterGetVz);
EMITTER_BUILTIN(F_EmitterVelocity);
EMITTER_BUILTIN(F_EmitterFalloff);
EMITTER_BUILTIN(F_EmitterGetGain);
EMITTER_BUILTIN(F_EmitterGain);
EMITTER_BUILTIN(F_EmitterGetPitch);
EMITTER_BUILTIN(F_EmitterPitch);
EMITTER_BUILTIN(F_EmitterGetListenerMask);
EMITTER_BUILTIN(F_EmitterSetListenerMask);
EMITTER_BUILTIN(F_EmitterGetBus);
EMITTER_BUILTIN(F_EmitterBus);

#undef EMITTER_BUILTIN

}  // namespace emitter_builtins
