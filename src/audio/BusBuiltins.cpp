/*
 * Connects script calls on buses and effects to the audio bus functions, turning script arguments
 * into objects and the outcome into a script value. A missing struct result becomes undefined.
 */
#include "audio/BusBuiltins.h"

#include "audio/AudioBus.h"
#include "audio/AudioEffectStruct.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "vm/ArgGetters.h"

namespace bus_builtins {
namespace {

// A struct result; undefined when there is none.
void Struct(RValue& result, CScriptObject* object)
{
    if (!object) return RValue_SetUndefined(&result);
    result.obj = object;
    result.flags = 0;
    result.kind = RV_OBJECT;
}

}  // namespace

void F_BusCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { Struct(result, Audio_BusCreate()); }

void F_EffectCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1) return Error_Raise("audio_effect_create requires at least 1 argument");
    const int32_t type = QZGI32(args, 0);
    CScriptObject* params = nullptr;
    // An undefined second argument counts as left out; one that gives no struct ends the call with
    // result untouched.
    if (argc > 1 && RValue_GetKind(&args[1]) != RV_UNDEFINED && !(params = QZGStruct(args, 1))) return;
    Struct(result, Audio_EffectStructCreate(type, params));
}

void F_BusGetEmitters(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const AudioBus* bus = Audio_BusArgument(args, 0);
    // Without a bus the result is left as it came in, unlike F_BusClearEmitters, which sets
    // undefined either way.
    if (!bus) return;
    const std::vector<int32_t> ids = Audio_BusGetEmitterIds(bus);
    ScriptArray* array = Array_Create();
    result.arr = array;
    result.flags = 0;
    result.kind = RV_ARRAY;
    for (const int32_t id : ids) {
        RValue v;
        // Ids are handed out as reals, in the order Audio_BusGetEmitterIds gives them.
        RValue_SetReal(&v, id);
        array->Push(&v);
    }
}

void F_BusClearEmitters(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (const AudioBus* bus = Audio_BusArgument(args, 0)) Audio_BusClearEmitters(bus->GetHandle());
    RValue_SetUndefined(&result);
}

}  // namespace bus_builtins
