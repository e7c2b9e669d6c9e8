// The script and effect values of a layer, the wrapper through which the
// collector sees them, and the instance layer scripts run as.
#include "layers/LayerInternal.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "layers/Camera.h"
#include "layers/LayerDraw.h"
#include "startup/Scripts.h"
#include "vm/RefKind.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/ObjectType.h"

#include <cmath>

namespace {

// One instance serves all layers whose script is given by index. It is made on demand and dropped
// at room end.
CInstance* g_scriptInstance = nullptr;

bool IsMethodValue(const RValue& v)
{
    return RValue_GetKind(&v) == RV_OBJECT && v.obj && v.obj->m_objectKind == OBJECT_KIND_METHOD;
}

bool IsNumber(const RValue& v)
{
    const uint32_t k = RValue_GetKind(&v);
    return k == RV_NUMBER || k == RV_INT32 || k == RV_INT64 || k == RV_BOOL;
}

// A reference keeps its kind in the upper 32 bits and its index in the lower 32.
bool IsScriptRef(const RValue& v)
{
    return RValue_GetKind(&v) == RV_REF && static_cast<int32_t>(static_cast<uint64_t>(v.i64) >> 32) == REFKIND_SCRIPT;
}

// The value as a script index; -1 for what names no script.
int64_t AsIndex(const RValue& v)
{
    // Numbers are cut towards zero, so 12.7 gives 12, while 3000000000.0 gives -1. NaN fails the
    // comparison and gives -1 as well.
    switch (RValue_GetKind(&v)) {
    case RV_NUMBER:
    case RV_BOOL:
        // No script index lies outside 32 bits; such numbers name none.
        return std::fabs(v.real) < 2147483648.0 ? static_cast<int64_t>(v.real) : -1;
    case RV_INT32:
    case RV_REF:
        // Takes the lower 32 bits, which drops a reference's kind.
        return static_cast<int32_t>(v.i64);
    case RV_INT64:
        return v.i64;
    default:
        return -1;
    }
}

// Any number passes, negative ones too: storing -1 is how a layer is left without a script.
void CheckScriptRef(const RValue& value, const char* name)
{
    if (!IsNumber(value) && !IsMethodValue(value) && !IsScriptRef(value)) Error_Raise("%s :: invalid script reference", name);
}

void Store(CLayer* layer, RValue* field, const RValue& value)
{
    // Made at the first object value and kept from then on; layers that hold only numbers go
    // without one.
    if (RValue_GetKind(&value) == RV_OBJECT && !layer->wrapper) layer->wrapper = new CLayerWrapper(layer);
    // The owner must be set before the copy, so that the value is stored on behalf of the wrapper.
    GCOwnerScope owner(layer->wrapper);
    RValue_Copy(field, &value);
}

bool Names(const RValue& v) { return IsMethodValue(v) || AsIndex(v) >= 0; }

bool ValueHoldsObject(const RValue& v)
{
    const uint32_t k = RValue_GetKind(&v);
    return k == RV_ARRAY || k == RV_OBJECT || k == RV_ACCESSOR;
}

void InvokeMethod(const RValue& script, RValue* result)
{
    auto* method = static_cast<CScriptMethod*>(script.obj);
    auto* anchor = reinterpret_cast<CScriptObject*>(g_CameraManager.scriptInstance);
    // A method bound to an object runs as that object; otherwise the camera manager's script
    // instance stands in.
    const RValue& bound = method->m_boundSelf;
    CScriptObject* self = RValue_GetKind(&bound) == RV_OBJECT && bound.obj ? bound.obj : anchor;
    ScriptFunction_Invoke(self, anchor, result, method, 0, nullptr);
}

// A script index runs as the layer script instance, marked as on the layer.
void CallIndex(int64_t index, int32_t layerId, RValue* result)
{
    CInstance* runner = Layer_ScriptInstance(true);
    runner->m_instanceFlags |= INSTANCE_ON_LAYER;
    runner->m_layerId = layerId;
    // Indices below 100000 are moved up by that amount: 12 becomes 100012, and 100012 stays as it
    // is.
    const int32_t id = static_cast<int32_t>(index < 100000 ? index + 100000 : index);
    Function_CallByIndex(id, runner, runner, 0, result, nullptr);
    // The runner is shared, so it must not look as if it were still on this layer after the call.
    runner->m_instanceFlags &= ~INSTANCE_ON_LAYER;
    runner->m_layerId = -1;
}

}  // namespace

void Layer_RunScript(int32_t layerId, const RValue& script, int32_t eventNumber)
{
    const bool method = IsMethodValue(script);
    const int64_t index = method ? -1 : AsIndex(script);
    // Leaves before the event state is touched.
    if (!method && index < 0) return;
    EventState& e = g_EventState;
    // A layer script may run in the middle of another event, whose object, kind and number are put
    // back afterwards.
    const EventState saved = e;
    e.object = layerId, e.kind = EVENT_DRAW, e.number = eventNumber;
    RValue result{};
    RValue_SetUndefined(&result);
    if (method)
        InvokeMethod(script, &result);
    else
        CallIndex(index, layerId, &result);
    RValue_Free(&result);
    e.object = saved.object, e.kind = saved.kind, e.number = saved.number;
}

CLayerWrapper::CLayerWrapper(CLayer* layer) : CScriptObject(0, RV_UNSET, OBJECT_KIND_ENGINE), m_layer(layer)
{
    // The layer itself is not a collected object, so nothing else would keep the wrapper alive.
    if (g_GCRootHolder) GC_AddRoot(this);
}

bool CLayerWrapper::Mark(uint32_t* bitmap, int32_t bitCount)
{
    // When the base class returns false, the layer's values are not queued either.
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    // Null once Layer_DisposeWrapper has cut the tie to the layer.
    if (m_layer)
        for (const RValue* v : {&m_layer->beginScript, &m_layer->endScript, &m_layer->effect})
            if (ValueHoldsObject(*v)) QueueValue(v);
    return true;
}

void CLayerWrapper::FreeContents(bool keepSmallMap)
{
    ReleaseValues(keepSmallMap, nullptr);
    // Nothing may touch the wrapper after this call.
    delete this;
}

void CLayerWrapper::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

// Expects a layer that has a wrapper.
void Layer_DisposeWrapper(CLayer* layer)
{
    // Cut first: the collector may still mark the wrapper after the layer is gone.
    layer->wrapper->m_layer = nullptr;
    GC_DisposeObject(layer->wrapper);
    layer->wrapper = nullptr;
}

void CLayer::SetBeginScript(const RValue& value)
{
    CheckScriptRef(value, "layer_script_begin");
    Store(this, &beginScript, value);
}

void CLayer::SetEndScript(const RValue& value)
{
    CheckScriptRef(value, "layer_script_end");
    Store(this, &endScript, value);
}

// Takes any value, without the check the two scripts get.
void CLayer::SetEffect(const RValue& value) { Store(this, &effect, value); }

// Index 0 counts as a script; only negative ones do not.
bool CLayer::HasBeginScript() const { return Names(beginScript); }
bool CLayer::HasEndScript() const { return Names(endScript); }

// With `create` false the result may be null.
CInstance* Layer_ScriptInstance(bool create)
{
    if (!g_scriptInstance && create) {
        g_scriptInstance = new CInstance(0, 0, Instance_NextId(), g_InternalObjectIndex, false);
        if (g_GCRootHolder) GC_AddRoot(g_scriptInstance);
    }
    return g_scriptInstance;
}

void Layer_ForgetScriptInstance()
{
    CInstance* i = g_scriptInstance;
    // Cleared before the instance is let go, so Layer_ScriptInstance cannot hand it out again.
    g_scriptInstance = nullptr;
    if (!i) return;
    // Rooted while in use; without a collector nothing else frees it.
    if (g_GCRootHolder) {
        GC_RemoveRoot(i);
    } else {
        delete i;
    }
}
