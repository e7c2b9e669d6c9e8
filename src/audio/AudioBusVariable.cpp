/*
 * Gives scripts the main bus struct as the built-in variable audio_bus_main, which has a getter
 * and no setter, and registers its installation with the sound built-ins.
 */
#include "audio/AudioBus.h"

#include "core/RValue.h"
#include "startup/BuiltinRegistry.h"
#include "vm/BuiltinVariables.h"

namespace {

bool GV_AudioBusMain(CInstance*, int32_t, RValue* out)
{
    // A counted value already in out is released before it is overwritten.
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    if (!g_AudioMainBus) {
        RValue_SetUndefined(out);
        return true;
    }
    out->obj = g_AudioMainBus;
    out->flags = 0;
    out->kind = RV_OBJECT;
    return true;
}

void InstallVariables() { Variable_BuiltIn_Install("audio_bus_main", GV_AudioBusMain, nullptr); }

}  // namespace

void Audio_InstallVariables() { Builtins_AddRegistrar(BUILTINS_SOUND, InstallVariables); }
