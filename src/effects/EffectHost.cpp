/*
 * Reads and writes the variables of an effect's script object and calls its methods by name.
 * Defaults go from an EffectParameter's raw bytes or sprite names through DefaultValue into
 * EffectHost_SetValues, which stores them with EffectHost_Set. A null host is accepted: the calls
 * then store nothing, run no method, or give false.
 */
#include "effects/EffectHost.h"

#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "draw/Sprite.h"
#include "effects/EffectInfo.h"
#include "vm/Conversions.h"
#include "vm/Methods.h"

#include <cstring>

namespace {

constexpr uint32_t kMemberFlags = RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE;
constexpr const char* kSingleLayer = "vxAffectsSingleLayerOnly";

// Floats and ints sit packed four bytes apart, so value 2 starts at byte 8, and memcpy reads them
// whatever their alignment; a bool takes one byte.
RValue DefaultValue(const EffectParameter& p, int32_t i)
{
    const uint8_t* raw = p.defaults.data();
    switch (p.type) {
    case EFFECT_PARAM_FLOAT: {
        float f;
        std::memcpy(&f, raw + 4 * i, 4);
        return EffectValue_Real(f);
    }
    case EFFECT_PARAM_INT: {
        int32_t n;
        std::memcpy(&n, raw + 4 * i, 4);
        return EffectValue_Int32(n);
    }
    case EFFECT_PARAM_BOOL: return EffectValue_Int32(raw[i] != 0);
    case EFFECT_PARAM_SAMPLER:
        return EffectValue_Int32(
            EffectValue_Sprite(static_cast<size_t>(i) < p.samplerDefaults.size() ? p.samplerDefaults[i].c_str() : nullptr));
    default: return RValue{{0.0}, 0, RV_UNDEFINED};
    }
}

// A parameter whose buffer is shorter than BufferBytes is left out whole, so its defaults are not
// applied in part.
bool HasDefaults(const EffectParameter& p)
{
    if (p.name.empty()) return false;
    if (p.type == EFFECT_PARAM_SAMPLER) return !p.samplerDefaults.empty();
    return !p.defaults.empty() && p.defaults.size() >= p.BufferBytes();
}

}  // namespace

RValue EffectValue_Real(double v)
{
    RValue r{};
    RValue_SetReal(&r, v);
    return r;
}

RValue EffectValue_Int32(int32_t v)
{
    RValue r{};
    r.i32 = v;
    r.kind = RV_INT32;
    return r;
}

int32_t EffectValue_Sprite(const char* name) { return name ? Sprite_Find(name) : -1; }

void EffectHost_Call(CScriptObject* host, const char* method, int32_t argc, RValue* args)
{
    if (!host || !host->HasVariable(method)) return;
    const RValue* cell = host->FindVariableByName(method);
    if (!cell || RValue_GetKind(cell) != RV_OBJECT || !cell->obj || cell->obj->m_objectKind != OBJECT_KIND_METHOD) return;
    // A plain copy that adds no reference, so only result is freed below. However large argc is,
    // the method gets just the first argument.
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

void EffectHost_SetValues(CScriptObject* host, const char* name, int32_t count,
                          const std::function<RValue(int32_t)>& valueAt)
{
    // Fewer than two values are stored bare, not as an array, and valueAt(0) is called even for a
    // count of 0.
    RValue value = count < 2 ? valueAt(0) : RValue{};
    if (count >= 2) {
        value.kind = RV_ARRAY;
        value.arr = Array_Create();
        // If Reserve fails, no element is written and the array is stored as it was created.
        if (value.arr->Reserve(count)) {
            value.arr->length = count;
            for (int32_t i = 0; i < count; ++i) value.arr->items[i] = valueAt(i);
        }
    }
    EffectHost_Set(host, name, value);
    // Drops the local reference, so the host must hold its own by now.
    RValue_Free(&value);
}

void EffectHost_ApplyDefaults(CScriptObject* host, const EffectInfo& info)
{
    for (const EffectParameter& p : info.parameters) {
        if (!HasDefaults(p)) continue;
        const int32_t count = p.type == EFFECT_PARAM_SAMPLER ? static_cast<int32_t>(p.samplerDefaults.size()) : p.ValueCount();
        EffectHost_SetValues(host, p.name.c_str(), count, [&](int32_t i) { return DefaultValue(p, i); });
    }
}

bool EffectHost_SingleLayer(CScriptObject* host)
{
    // A variable that is missing or unset counts as false.
    const RValue* v = host ? host->FindVariableByName(kSingleLayer) : nullptr;
    return v && RValue_GetKind(v) != RV_UNSET && RValue_ToBool(v);
}

void EffectHost_SetSingleLayer(CScriptObject* host, bool single)
{
    if (host) EffectHost_Set(host, kSingleLayer, EffectValue_Int32(single ? 1 : 0));
}
