/*
 * Implements the script functions that create, read and change FX objects and attach them to
 * layers. Each one first writes a default result, usually -1, then checks the argument count and
 * resolves its object or layer, and leaves the default standing when a step fails. Parameter
 * values live as variables on the effect's host: the getters copy them out and the setters pass
 * new ones to EffectHost_Set, while the effect's info says which names exist. The layer functions
 * look in the target room, and setting or clearing an effect also updates the room's record of
 * effect layers.
 */
#include "effects/FxBuiltins.h"

#include "core/Error.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "core/VariableNames.h"
#include "effects/EffectInfo.h"
#include "effects/EffectHost.h"
#include "effects/EffectInstance.h"
#include "effects/EffectsManager.h"
#include "layers/Layer.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/Room.h"

#include <cstring>

namespace {

void SetReal(RValue& r, double v)
{
    RValue_Free(&r);
    RValue_SetReal(&r, v);
}

bool CountIs(int32_t argc, int32_t wanted, const char* name)
{
    if (argc == wanted) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// The FX object of an argument; raises the message otherwise.
CEffectInstance* FxArg(const RValue* args, int32_t index, const char* message)
{
    CEffectInstance* fx = EffectInstance_FromValue(args[index]);
    if (!fx) Error_Raise("%s", message);
    return fx;
}

const EffectParameter* ParameterNamed(const CEffectInstance* fx, const char* name)
{
    if (!fx->info || !name) return nullptr;
    // The match is exact, unlike the one for layer names: "g_tint" does not find "g_Tint".
    for (const EffectParameter& p : fx->info->parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// An effect without parameters counts like one without a host or info, so the list getters answer
// -1 and not an empty array or struct.
bool HasParameters(const CEffectInstance* fx) { return fx->host && fx->info && !fx->info->parameters.empty(); }

// A copy of the host's own value of the name (made, empty, when missing).
void CopyHostValue(CEffectInstance* fx, const char* name, RValue* out)
{
    RValue* cell = fx->host->GetOwnVariable(Variable_GetOrCreateId(name));
    // Without a cell, out is not touched, so callers set it to their fallback first.
    if (cell) RValue_Copy(out, cell);
}

CRoom* TargetRoom() { return Layer_GetTargetRoom(); }

// A layer by name (case-insensitive) or by reference or id in the target room.
CLayer* LayerArg(const RValue* args, int32_t index)
{
    CRoom* room = TargetRoom();
    if (RValue_GetKind(&args[index]) == RV_STRING) return Layer_FindByName(room, QZGS(args, index));
    return Layer_FindById(room, QZGRef(args, index, REFKIND_LAYER, false));
}

// --- fx_* -------------------------------------------------------------------------------------

void F_FxCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (!CountIs(argc, 1, "fx_create")) return;
    if (CEffectInstance* fx = EffectInstance_Create(QZGS(args, 0), EffectsManager_HostInstance()))
        RValue_SetObject(&result, fx);
}

void F_FxGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (!CountIs(argc, 1, "fx_get_name")) return;
    const CEffectInstance* fx = FxArg(args, 0, "fx_get_name() - parameter should be an FX object");
    if (fx && fx->info) RValue_SetString(&result, fx->info->name.c_str());
}

void F_FxGetParameterNames(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (!CountIs(argc, 1, "fx_get_parameter_names")) return;
    const CEffectInstance* fx = FxArg(args, 0, "fx_get_parameter_names() - parameter should be an FX object");
    if (!fx || !HasParameters(fx)) return;
    ScriptArray* names = Array_Create();
    for (const EffectParameter& p : fx->info->parameters) {
        RValue name{};
        RValue_InitString(&name, p.name.c_str());
        names->Push(&name);
        RValue_Free(&name);
    }
    // The result holds only the number -1 here, so its fields can be overwritten without a
    // release. The new array is handed to the result and not released here.
    result.kind = RV_ARRAY;
    result.flags = 0;
    result.arr = names;
}

void F_FxGetParameter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (!CountIs(argc, 2, "fx_get_parameter")) return;
    CEffectInstance* fx = FxArg(args, 0, "fx_get_parameter() - first parameter should be an FX object");
    const char* name = fx ? QZGS(args, 1) : nullptr;
    // A name the effect does not declare must stop here, since CopyHostValue would otherwise
    // create an empty variable of that name on the host.
    if (!fx || !fx->host || !ParameterNamed(fx, name)) return;
    CopyHostValue(fx, name, &result);
}

CScriptObject* NewParameterStruct(RValue& result)
{
    // A fresh prototype is built for each struct. It is made extensible before toString is added,
    // and toString goes without the enumerable flag that the parameter fields get.
    CScriptObject* prototype = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_PROTOTYPE);
    prototype->m_flags |= OBJ_EXTENSIBLE;
    prototype->m_className = "[[EffectParameterObject]]";
    prototype->SetDefaultHooks();
    prototype->AddObject("toString", Function_MakeNative(Struct_ToStringHandler, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
    CScriptObject* params = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(params);
    params->m_className = "EffectParameterObject";
    params->SetPrototype(prototype);
    // The result takes the struct before its fields are filled, so it is already held while the
    // caller copies values into it.
    RValue_Free(&result);
    RValue_SetObject(&result, params);
    return params;
}

void F_FxGetParameters(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (!CountIs(argc, 1, "fx_get_parameters")) return;
    CEffectInstance* fx = FxArg(args, 0, "fx_get_parameters() - parameter should be an FX object");
    if (!fx || !HasParameters(fx)) return;
    CScriptObject* params = NewParameterStruct(result);
    for (const EffectParameter& p : fx->info->parameters) {
        // Starts as undefined, so that a parameter for which the host yields no cell still gets a
        // field, with undefined in it.
        RValue value{{0.0}, 0, RV_UNDEFINED};
        CopyHostValue(fx, p.name.c_str(), &value);
        params->AddRValue(p.name.c_str(), &value, RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
        RValue_Free(&value);
    }
}

void F_FxGetSingleLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Here the fallback is 0, so a failed call reads as the mode being off.
    SetReal(result, 0);
    if (!CountIs(argc, 1, "fx_get_single_layer")) return;
    const CEffectInstance* fx = FxArg(args, 0, "fx_get_single_layer() - parameter should be an FX object");
    if (fx) SetReal(result, EffectHost_SingleLayer(fx->host) ? 1 : 0);
}

void F_FxSetParameter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (argc < 3) return Error_Raise("fx_set_parameter() - wrong number of arguments");
    CEffectInstance* fx = FxArg(args, 0, "fx_set_parameter() - first parameter should be an FX object");
    const char* name = fx ? QZGS(args, 1) : nullptr;
    if (!fx || !fx->host || !ParameterNamed(fx, name)) return;
    if (argc == 3) return EffectHost_Set(fx->host, name, args[2]);
    RValue values{};
    values.kind = RV_ARRAY;
    values.arr = Array_Create();
    // Loose values are packed in order: a call with six arguments gives an array of four, args[2]
    // to args[5], which a filter can later send as one four-element uniform.
    for (int32_t i = 2; i < argc; ++i) values.arr->Push(&args[i]);
    EffectHost_Set(fx->host, name, values);
    RValue_Free(&values);
}

void F_FxSetParameters(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (!CountIs(argc, 2, "fx_set_parameters")) return;
    CEffectInstance* fx = FxArg(args, 0, "fx_set_parameters() - first parameter should be an FX object");
    if (!fx) return;
    CScriptObject* source = RValue_GetKind(&args[1]) == RV_OBJECT ? args[1].obj : nullptr;
    if (!source || source->m_objectKind != OBJECT_KIND_STRUCT)
        return Error_Raise("fx_set_parameters() - second parameter should be a parameter struct");
    if (!fx->host || !fx->info) return;
    // The loop follows the effect's declared parameters, not the struct's fields: extra fields are
    // ignored, and missing or unset ones leave the host's value alone.
    for (const EffectParameter& p : fx->info->parameters) {
        const RValue* value = source->FindVariableByName(p.name.c_str());
        if (value && RValue_GetKind(value) != RV_UNSET) EffectHost_Set(fx->host, p.name.c_str(), *value);
    }
}

void F_FxSetSingleLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (!CountIs(argc, 2, "fx_set_single_layer")) return;
    CEffectInstance* fx = FxArg(args, 0, "fx_set_single_layer() - first parameter should be an FX object");
    if (fx) EffectHost_SetSingleLayer(fx->host, RValue_ToBool(&args[1]));
}

// --- layer_*fx ---------------------------------------------------------------------------------

void F_LayerSetFx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_set_fx")) return;
    // The FX object is checked before the layer, so a wrong one raises even when the layer does
    // not exist. A missing layer alone just returns -1.
    if (!FxArg(args, 1, "layer_set_fx() - second parameter should be an FX object")) return;
    CLayer* layer = LayerArg(args, 0);
    if (!layer) return;
    layer->SetEffect(args[1]);
    // The room keeps its own record of layers with effects, so the id has to be entered along with
    // the effect; layer_clear_fx undoes both.
    TargetRoom()->AddEffectLayer(layer->id);
}

void F_LayerGetFx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_get_fx")) return;
    const CLayer* layer = LayerArg(args, 0);
    // After layer_clear_fx the effect is undefined and yields no FX object, so the answer is -1.
    if (layer && EffectInstance_FromValue(layer->effect)) RValue_Copy(&result, &layer->effect);
}

void F_LayerClearFx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_clear_fx")) return;
    CLayer* layer = LayerArg(args, 0);
    if (!layer) return;
    layer->SetEffect(RValue{{0.0}, 0, RV_UNDEFINED});
    TargetRoom()->RemoveEffectLayer(layer->id);
}

void F_LayerEnableFx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_enable_fx")) return;
    // Only the flag changes: the effect stays on the layer and in the room's record, so it can be
    // switched back on without being set again.
    if (CLayer* layer = LayerArg(args, 0)) layer->effectEnabled = RValue_ToBool(&args[1]);
}

void F_LayerFxIsEnabled(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The fallback is 1, so a missing layer reads as enabled.
    SetReal(result, 1);
    if (!CountIs(argc, 1, "layer_fx_is_enabled")) return;
    if (const CLayer* layer = LayerArg(args, 0)) SetReal(result, layer->effectEnabled ? 1 : 0);
}

}  // namespace

void FxBuiltins_Register()
{
    // The fixed counts repeat those checked by CountIs and have to change together with them.
    // fx_set_parameter takes a varying number, hence its -1, and checks for at least three itself.
    Function_Add("fx_create", F_FxCreate, 1);
    Function_Add("fx_get_name", F_FxGetName, 1);
    Function_Add("fx_get_parameter_names", F_FxGetParameterNames, 1);
    Function_Add("fx_get_parameter", F_FxGetParameter, 2);
    Function_Add("fx_get_parameters", F_FxGetParameters, 1);
    Function_Add("fx_get_single_layer", F_FxGetSingleLayer, 1);
    Function_Add("fx_set_parameter", F_FxSetParameter, -1);
    Function_Add("fx_set_parameters", F_FxSetParameters, 2);
    Function_Add("fx_set_single_layer", F_FxSetSingleLayer, 2);
    Function_Add("layer_set_fx", F_LayerSetFx, 2);
    Function_Add("layer_get_fx", F_LayerGetFx, 1);
    Function_Add("layer_clear_fx", F_LayerClearFx, 1);
    Function_Add("layer_enable_fx", F_LayerEnableFx, 2);
    Function_Add("layer_fx_is_enabled", F_LayerFxIsEnabled, 1);
}
