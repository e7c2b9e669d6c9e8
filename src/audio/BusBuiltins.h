// Script built-ins that create buses and effects and look at the emitters
// routed to a bus.
#pragma once

#include "core/ScriptObject.h"

namespace bus_builtins {

void F_BusCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args);
void F_EffectCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args);
void F_BusGetEmitters(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args);
void F_BusClearEmitters(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args);

}  // namespace bus_builtins
