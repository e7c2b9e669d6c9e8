/*
 * Gives scripts an object whose "ref" member is worked out from m_target at each read. The target
 * keeps a list of the weak references to it, so retargeting, detaching and destruction take this
 * object out of that list, and a cleared target reads as undefined.
 */
#include "core/WeakRef.h"

#include "core/Error.h"

namespace {

// The getter of "ref": the target, or undefined once it is gone.
void ReadTarget(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (argc > 0 && args[0]->i64 != kNoIndex) {
        Error_Raise("trying to index a property which is not an array");
        return;
    }
    auto* ref = static_cast<CWeakRef*>(InstanceAsObject(self));
    if (ref->m_target) {
        RValue_SetObject(result, ref->m_target);
    } else {
        RValue_SetUndefined(result);
    }
}

}  // namespace

CWeakRef::CWeakRef() : CScriptObject(0, RV_UNSET, OBJECT_KIND_WEAKREF)
{
    Struct_Init(this);
    m_className = "WeakRef";
    AddObject("ref", Property_Create(nullptr, ReadTarget, nullptr), 0);
}

CWeakRef::~CWeakRef()
{
    if (m_target) m_target->RemoveWeakRef(this);
}

void CWeakRef::SetTarget(CScriptObject* target)
{
    if (target == m_target) return;
    if (m_target) m_target->RemoveWeakRef(this);
    m_target = target;
}

void CWeakRef::FreeContents(bool keepSmallMap)
{
    DetachWeakRefs();
    ReleaseValues(keepSmallMap, nullptr);
    delete this;
}

void CWeakRef::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

void CWeakRef::DetachWeakRefs()
{
    if (m_target) m_target->RemoveWeakRef(this);
    // Clearing the pointer after leaving the list keeps the destructor, which FreeContents runs
    // soon after this, from removing the object a second time.
    m_target = nullptr;
    CScriptObject::DetachWeakRefs();
}
