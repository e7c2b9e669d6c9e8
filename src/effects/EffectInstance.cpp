#include "effects/EffectInstance.h"

#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "draw/Sprite.h"
#include "effects/EffectInfo.h"
#include "effects/FilterPass.h"
#include "gfx/Shader.h"
#include "layers/Layer.h"
#include "startup/Scripts.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/Methods.h"
#include "world/Room.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kMemberFlags = RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE;
constexpr const char* kSingleLayer = "vxAffectsSingleLayerOnly";

int32_t g_nextSerial = 0;
CScriptObject* g_filterHostPrototype = nullptr;

int32_t NextSerial()
{
    const int32_t serial = g_nextSerial;
    g_nextSerial = serial == INT32_MAX ? 0 : serial + 1;
    return serial;
}

RValue Number(double v)
{
    RValue r{};
    RValue_SetReal(&r, v);
    return r;
}

RValue Int32(int32_t v)
{
    RValue r{};
    r.i32 = v;
    r.kind = RV_INT32;
    return r;
}

int32_t SpriteIndex(const char* name) { return name ? Sprite_Find(name) : -1; }

// One value, or an array of `count` values when there are two or more.
template <typename ValueAt>
RValue OneOrArray(int32_t count, ValueAt valueAt)
{
    if (count < 2) return valueAt(0);
    RValue v{};
    v.kind = RV_ARRAY;
    v.arr = Array_Create();
    if (!v.arr->Reserve(count)) return v;
    v.arr->length = count;
    for (int32_t i = 0; i < count; ++i) v.arr->items[i] = valueAt(i);
    return v;
}

void SetAndRelease(CScriptObject* host, const char* name, RValue value)
{
    EffectHost_Set(host, name, value);
    RValue_Free(&value);
}

// --- Descriptions' defaults ------------------------------------------------------------------

RValue DefaultValue(const EffectParameter& p, int32_t i)
{
    const uint8_t* raw = p.defaults.data();
    switch (p.type) {
    case EFFECT_PARAM_FLOAT: {
        float f;
        std::memcpy(&f, raw + 4 * i, 4);
        return Number(f);
    }
    case EFFECT_PARAM_INT: {
        int32_t n;
        std::memcpy(&n, raw + 4 * i, 4);
        return Int32(n);
    }
    case EFFECT_PARAM_BOOL: return Int32(raw[i] != 0);
    case EFFECT_PARAM_SAMPLER:
        return Int32(SpriteIndex(static_cast<size_t>(i) < p.samplerDefaults.size() ? p.samplerDefaults[i].c_str() : nullptr));
    default: return RValue{{0.0}, 0, RV_UNDEFINED};
    }
}

bool HasDefaults(const EffectParameter& p)
{
    if (p.name.empty()) return false;
    if (p.type == EFFECT_PARAM_SAMPLER) return !p.samplerDefaults.empty();
    return !p.defaults.empty() && p.defaults.size() >= p.BufferBytes();
}

}  // namespace

void EffectHost_ApplyDefaults(CScriptObject* host, const EffectInfo& info)
{
    for (const EffectParameter& p : info.parameters) {
        if (!HasDefaults(p)) continue;
        const int32_t count = p.type == EFFECT_PARAM_SAMPLER ? static_cast<int32_t>(p.samplerDefaults.size()) : p.ValueCount();
        SetAndRelease(host, p.name.c_str(), OneOrArray(count, [&](int32_t i) { return DefaultValue(p, i); }));
    }
}

namespace {

// --- The room's property values -----------------------------------------------------------

RValue PropertyValue(const LayerEffectParam& p, int32_t i)
{
    switch (p.valueKind) {
    case LayerEffectParam::kFloats: return Number(static_cast<const float*>(p.values)[i]);
    case LayerEffectParam::kWords: return Int32(static_cast<const int32_t*>(p.values)[i]);
    case LayerEffectParam::kBytes: return Int32(static_cast<const uint8_t*>(p.values)[i] != 0);
    case LayerEffectParam::kStrings: return Int32(SpriteIndex(static_cast<char* const*>(p.values)[i]));
    default: return RValue{{0.0}, 0, RV_UNDEFINED};
    }
}

void ApplyProperties(CScriptObject* host, const LayerEffectData& data)
{
    for (int32_t k = 0; k < data.paramCount; ++k) {
        const LayerEffectParam& p = data.params[k];
        if (!p.name || p.count <= 0) continue;
        SetAndRelease(host, p.name, OneOrArray(p.count, [&](int32_t i) { return PropertyValue(p, i); }));
    }
}

// --- Hosts ----------------------------------------------------------------------------------

void CallOwnCleanup(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (self) EffectHost_Call(InstanceAsObject(self), "cleanup", 0, nullptr);
}

CScriptObject* ConstructScriptHost(const EffectInfo& info, CInstance* self)
{
    const int32_t script = Script_FindByShortName(info.targetName.c_str());
    int32_t newObject;
    if (script < 0 || !Function_Find("@@NewVXLObject@@", &newObject)) return nullptr;
    RValue made{{0.0}, 0, RV_UNDEFINED};
    RValue argument = Number(script);
    Function_Call(newObject, made, self, self, 1, &argument);
    if (RValue_GetKind(&made) != RV_OBJECT || !made.obj) {
        RValue_Free(&made);
        return nullptr;
    }
    CScriptObject* host = made.obj;
    host->AddObject("@@Dispose@@", Function_MakeNative(CallOwnCleanup, 0), kMemberFlags);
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

void Attach(CRoom* room, CLayer* layer, CEffectInstance* fx)
{
    RValue value{};
    RValue_SetObject(&value, fx);
    layer->SetEffect(value);
    room->AddEffectLayer(layer->id);
}

// --- FilterHost's native methods ---------------------------------------------------------------

template <void (*Body)(CFilterHost*)>
void HostMethod(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (CFilterHost* host = FilterHost_From(InstanceAsObject(self))) Body(host);
}

void Step(CFilterHost* host)
{
    const int64_t now = FilterPass_Now();
    if (host->startTime < 0) host->startTime = now;
    else host->elapsed = now - host->startTime;
}

void Forget(CFilterHost* host) { host->tempSurface = -1; }
void Nothing(CFilterHost*) {}

void RoomEnd(CFilterHost* host)
{
    FilterPass_FreeSurface(host->tempSurface);
    host->tempSurface = -1;
}

struct NativeMethod {
    const char* name;
    TRoutine handler;
    int32_t argc;
};

const NativeMethod kHostMethods[] = {
    {"cleanup", HostMethod<Forget>, 0},
    {"step", HostMethod<Step>, 0},
    {"layer_begin", HostMethod<FilterPass_LayerBegin>, 1},
    {"layer_end", HostMethod<FilterPass_LayerEnd>, 1},
    {"room_start", HostMethod<Nothing>, 0},
    {"room_end", HostMethod<RoomEnd>, 0},
    {"@@Dispose@@", HostMethod<Forget>, 0},
};

}  // namespace

// --- CEffectInstance ---------------------------------------------------------------------------

CEffectInstance::CEffectInstance(CScriptObject* h, EffectInfo* i)
    : CScriptObject(0, RV_UNSET, OBJECT_KIND_EFFECT), host(h), info(i), serial(NextSerial())
{
    m_className = "FX";
    SetDefaultHooks();
    if (host) GC_WriteBarrier(this, host);
}

bool CEffectInstance::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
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
    delete this;
}

void CEffectInstance::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

void CEffectInstance::DetachWeakRefs()
{
    host = nullptr;
    CScriptObject::DetachWeakRefs();
}

// --- CFilterHost --------------------------------------------------------------------------------

CFilterHost::CFilterHost(int32_t shaderSlot, EffectInfo* i)
    : CScriptObject(0, RV_UNSET, OBJECT_KIND_LAYER_EFFECT_HOST), shader(shaderSlot), info(i)
{
    InitNativeClass(&g_filterHostPrototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
    if (IsExtensible())
        for (const NativeMethod& m : kHostMethods) AddObject(m.name, Function_MakeNative(m.handler, m.argc), kMemberFlags);
    static const char* const kUniformNames[FILTER_UNIFORM_COUNT] = {
        "vx_vTime", "vx_pTime", "vx_pSurfaceDimensions", "vx_pSurfaceTexelSize", "vx_pCamOffset", "vx_pPreMultiplyAlpha"};
    for (int32_t u = 0; u < FILTER_UNIFORM_COUNT; ++u) uniforms[u] = Shader_GetUniform(shader, kUniformNames[u]);
    if (!info) return;
    for (const EffectParameter& p : info->parameters) {
        const bool sampler = p.type == EFFECT_PARAM_SAMPLER;
        const char* name = p.name.c_str();
        parameterHandles.push_back(sampler ? Shader_GetSampler(shader, name) : Shader_GetUniform(shader, name));
        dimensionHandles.push_back(sampler ? Shader_GetUniform(shader, (p.name + "Dimensions").c_str()) : -1);
        texelSizeHandles.push_back(sampler ? Shader_GetUniform(shader, (p.name + "TexelSize").c_str()) : -1);
    }
}

void CFilterHost::FreeContents(bool keepSmallMap)
{
    DetachWeakRefs();
    ReleaseValues(keepSmallMap, nullptr);
    delete this;
}

void CFilterHost::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

// --- Lookups and creation -------------------------------------------------------------------------

CEffectInstance* EffectInstance_FromValue(const RValue& value)
{
    if (RValue_GetKind(&value) != RV_OBJECT || !value.obj || value.obj->m_objectKind != OBJECT_KIND_EFFECT) return nullptr;
    return static_cast<CEffectInstance*>(value.obj);
}

CFilterHost* FilterHost_From(CScriptObject* object)
{
    if (!object || object->m_objectKind != OBJECT_KIND_LAYER_EFFECT_HOST) return nullptr;
    return static_cast<CFilterHost*>(object);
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
        Attach(room, layer, fx);
        ApplyProperties(fx->host, *data);
        EffectHost_SetSingleLayer(fx->host, data->singleLayer);
        return;
    }
    if (!EffectLayer_NamedAsEffect(layer->name) || RValue_GetKind(&layer->effect) != RV_UNDEFINED) return;
    CEffectInstance* fx = EffectInstance_Create(("_" + std::string(layer->name)).c_str(), constructorSelf);
    if (!fx) return;
    Attach(room, layer, fx);
    EffectHost_SetSingleLayer(fx->host, false);
}

bool EffectLayer_NamedAsEffect(const char* name)
{
    return name && (std::strncmp(name, "effect_", 7) == 0 || std::strncmp(name, "filter_", 7) == 0);
}

// --- Host values and calls ---------------------------------------------------------------------------

void EffectHost_Call(CScriptObject* host, const char* method, int32_t argc, RValue* args)
{
    if (!host || !host->HasVariable(method)) return;
    const RValue* cell = host->FindVariableByName(method);
    if (!cell || RValue_GetKind(cell) != RV_OBJECT || !cell->obj || cell->obj->m_objectKind != OBJECT_KIND_METHOD) return;
    RValue callable = *cell;
    RValue* pointers[1] = {argc > 0 ? args : nullptr};
    RValue result{{0.0}, 0, RV_UNDEFINED};
    Method_Call(ObjectAsInstance(host), ObjectAsInstance(host), &result, argc > 0 ? 1 : 0, pointers, &callable);
    RValue_Free(&result);
}

void EffectHost_Set(CScriptObject* host, const char* name, const RValue& value)
{
    if (host) host->AddRValue(name, &value, kMemberFlags);
}

bool EffectHost_SingleLayer(CScriptObject* host)
{
    const RValue* v = host ? host->FindVariableByName(kSingleLayer) : nullptr;
    return v && RValue_GetKind(v) != RV_UNSET && RValue_ToBool(v);
}

void EffectHost_SetSingleLayer(CScriptObject* host, bool single)
{
    if (host) SetAndRelease(host, kSingleLayer, Int32(single ? 1 : 0));
}
