/*
 * Makes script objects for a test and frees them in TearDown. Instance ids live in a file-wide
 * map, because the hook that reports them is a plain function without access to the fixture.
 */
#include "ObjectDouble.h"

#include "vm/VMHooks.h"

#include <map>

namespace {

std::map<const CScriptObject*, int32_t> g_instanceIds;

// An object that was given no id answers -1.
int32_t InstanceId(CScriptObject* instance)
{
    const auto it = g_instanceIds.find(instance);
    return it == g_instanceIds.end() ? -1 : it->second;
}

}  // namespace

void WithObjects::TearDown()
{
    for (CScriptObject* o : m_objects) {
        // Erased before the free, so a later object at the same address cannot inherit the id.
        g_instanceIds.erase(o);
        CScriptObject::Free(o, false);
    }
    m_objects.clear();
    Object_Hooks().instanceId = nullptr;
}

CScriptObject* WithObjects::NewObject(int32_t objectKind, int32_t instanceId)
{
    CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, objectKind);
    m_objects.push_back(o);
    if (objectKind == OBJECT_KIND_INSTANCE) {
        g_instanceIds[o] = instanceId;
        Object_Hooks().instanceId = InstanceId;
    }
    return o;
}

RValue WithObjects::NewObjectValue(int32_t objectKind, int32_t instanceId)
{
    RValue v;
    RValue_SetObject(&v, NewObject(objectKind, instanceId));
    return v;
}
