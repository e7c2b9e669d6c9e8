/*
 * Builds FX objects and the hosts they wrap, and ties them to layers. EffectInstance_Create
 * fetches the description, makes a host from a script constructor or a shader, wraps it and
 * applies the defaults. EffectInstance_CreateForLayer then attaches the FX object to its layer and
 * room and writes the room's own values over those defaults. The CEffectInstance methods tell the
 * garbage collector about the host, which the FX object refers to but does not delete.
 */
#include "effects/EffectInstance.h"

#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "effects/EffectHost.h"
#include "effects/EffectInfo.h"
#include "effects/FilterHost.h"
#include "gfx/Shader.h"
#include "layers/Layer.h"
#include "startup/Scripts.h"
#include "vm/FunctionTable.h"
#include "world/Room.h"

#include <cstring>
#include <string>

namespace {

int32_t g_nextSerial = 0;

// The count restarts at 0 after INT32_MAX instead of overflowing, so serials are unique only until
// then.
int32_t NextSerial()
{
    const int32_t serial = g_nextSerial;
    g_nextSerial = serial == INT32_MAX ? 0 : serial + 1;
    return serial;
}

// --- The room's property values -----------------------------------------------------------

RValue PropertyValue(const LayerEffectParam& p, int32_t i)
{
    // The values pointer is untyped, so valueKind alone decides how it is read. Any nonzero byte
    // becomes 1, and a string is taken as a sprite name and becomes that sprite's index, or -1
    // when there is none.
    switch (p.valueKind) {
    case LayerEffectParam::kFloats: return EffectValue_Real(static_cast<const float*>(p.values)[i]);
    case LayerEffectParam::kWords: return EffectValue_Int32(static_cast<const int32_t*>(p.values)[i]);
    case LayerEffectParam::kBytes: return EffectValue_Int32(static_cast<const uint8_t*>(p.values)[i] != 0);
    case LayerEffectParam::kStrings: return EffectValue_Int32(EffectValue_Sprite(static_cast<char* const*>(p.values)[i]));
    default: return RValue{{0.0}, 0, RV_UNDEFINED};
    }
}

void ApplyProperties(CScriptObject* host, const LayerEffectData& data)
{
    for (int32_t k = 0; k < data.paramCount; ++k) {
        const LayerEffectParam& p = data.params[k];
        // Parameters skipped here keep the default already set on the host.
        if (!p.name || p.count <= 0) continue;
        EffectHost_SetValues(host, p.name, p.count, [&](int32_t i) { return PropertyValue(p, i); });
    }
}

// --- Hosts ----------------------------------------------------------------------------------

void CallOwnCleanup(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    // Runs as a method of the host struct, so self is the host itself, passed in the form of an
    // instance.
    if (self) EffectHost_Call(InstanceAsObject(self), "cleanup", 0, nullptr);
}

CScriptObject* ConstructScriptHost(const EffectInfo& info, CInstance* self)
{
    const int32_t script = Script_FindByShortName(info.targetName.c_str());
    int32_t newObject;
    // The script is checked first; newObject is read only after Function_Find has succeeded.
    if (script < 0 || !Function_Find("@@NewVXLObject@@", &newObject)) return nullptr;
    RValue made{{0.0}, 0, RV_UNDEFINED};
    RValue argument = EffectValue_Real(script);
    // The constructor script's index is the only argument, and the given instance serves as both
    // self and other.
    Function_Call(newObject, made, self, self, 1, &argument);
    if (RValue_GetKind(&made) != RV_OBJECT || !made.obj) {
        RValue_Free(&made);
        return nullptr;
    }
    // On success the value is not freed, since the returned pointer refers to the object it holds.
    CScriptObject* host = made.obj;
    // Disposing of the struct through this method leads to its own "cleanup", if it has one.
    host->AddObject("@@Dispose@@", Function_MakeNative(CallOwnCleanup, 0), RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
    return host;
}

CScriptObject* MakeHost(EffectInfo* info, CInstance* self)
{
    switch (info->kind) {
    case EFFECT_KIND_EFFECT: return ConstructScriptHost(*info, self);
    case EFFECT_KIND_FILTER: {
        const int32_t shader = Shader_FindByName(info->targetName.c_str());
        return shader < 0 ? nullptr : new CFilterHost(shader, info);
    }
    default: return nullptr;
    }
}

// Both steps are needed: the layer holds the FX object, while the room's list of layer ids is what
// the effects manager walks to step it, send it events and later let it go.
void Attach(CRoom* room, CLayer* layer, CEffectInstance* fx)
{
    RValue value{};
    RValue_SetObject(&value, fx);
    layer->SetEffect(value);
    room->AddEffectLayer(layer->id);
}

}  // namespace

// --- CEffectInstance ---------------------------------------------------------------------------

CEffectInstance::CEffectInstance(CScriptObject* h, EffectInfo* i)
    : CScriptObject(0, RV_UNSET, OBJECT_KIND_EFFECT), host(h), info(i), serial(NextSerial())
{
    m_className = "FX";
    SetDefaultHooks();
    // The host is stored in a plain C++ field, so the collector has to be told of the new
    // reference.
    if (host) GC_WriteBarrier(this, host);
}

bool CEffectInstance::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    // The base class sees only script variables. Without queueing the host here, one referred to
    // by nothing but this FX object would be collected while still in use.
    if (host) {
        RValue v{};
        RValue_SetObject(&v, host);
        QueueValue(&v);
    }
    return true;
}

void CEffectInstance::FreeContents(bool keepSmallMap)
{
    CScriptObject::DetachWeakRefs();
    ReleaseValues(keepSmallMap, nullptr);
    // Must stay last, as no member may be touched afterwards. The host is left to the collector.
    delete this;
}

void CEffectInstance::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

void CEffectInstance::DetachWeakRefs()
{
    // From here on the FX object has no host, a state EffectsManager_CallLayerMethod tests for.
    host = nullptr;
    CScriptObject::DetachWeakRefs();
}

// --- Lookups and creation -------------------------------------------------------------------------

CEffectInstance* EffectInstance_FromValue(const RValue& value)
{
    // The object kind is checked before the cast, which does no checking of its own.
    if (RValue_GetKind(&value) != RV_OBJECT || !value.obj || value.obj->m_objectKind != OBJECT_KIND_EFFECT) return nullptr;
    return static_cast<CEffectInstance*>(value.obj);
}

CEffectInstance* EffectInstance_Create(const char* name, CInstance* constructorSelf)
{
    if (!name) return nullptr;
    EffectInfo* info = EffectInfo_Get(name);
    CScriptObject* host = MakeHost(info, constructorSelf);
    if (!host) return nullptr;
    GCOwnerScope owner(host);
    auto* fx = new CEffectInstance(host, info);
    EffectHost_ApplyDefaults(host, *info);
    EffectHost_SetSingleLayer(host, false);
    return fx;
}

void EffectInstance_CreateForLayer(CRoom* room, CLayer* layer, CInstance* constructorSelf)
{
    if (const LayerEffectData* data = layer->effectData) {
        CEffectInstance* fx = EffectInstance_Create(data->type, constructorSelf);
        if (!fx) return;
        // The room's values follow the defaults set during creation and so override them. The same
        // holds for the single-layer flag, which creation sets to false.
        Attach(room, layer, fx);
        ApplyProperties(fx->host, *data);
        EffectHost_SetSingleLayer(fx->host, data->singleLayer);
        return;
    }
    // Reached only without room data; a failed creation from that data does not fall back to the
    // name. A layer that already has an effect value keeps it. A layer named "effect_rain" asks
    // for "_effect_rain".
    if (!EffectLayer_NamedAsEffect(layer->name) || RValue_GetKind(&layer->effect) != RV_UNDEFINED) return;
    CEffectInstance* fx = EffectInstance_Create(("_" + std::string(layer->name)).c_str(), constructorSelf);
    if (!fx) return;
    Attach(room, layer, fx);
    EffectHost_SetSingleLayer(fx->host, false);
}

bool EffectLayer_NamedAsEffect(const char* name)
{
    // The comparison is case-sensitive and covers the 7 characters of the prefix; a null name
    // gives false.
    return name && (std::strncmp(name, "effect_", 7) == 0 || std::strncmp(name, "filter_", 7) == 0);
}
