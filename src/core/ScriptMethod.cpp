/*
 * Gives method objects their own part in collection: the scope, bound self and construction
 * prototype are marked beside the inherited variables, and emptying a method also deletes it.
 */
#include "core/ScriptMethod.h"

#include "core/GCObjects.h"

CScriptMethod::CScriptMethod() : CScriptObject(0, RV_UNSET, OBJECT_KIND_METHOD)
{
    RValue_SetUndefined(&m_scope);
    RValue_SetUndefined(&m_boundSelf);
}

CScriptMethod::~CScriptMethod() { ReleaseOwnValues(); }

void CScriptMethod::ReleaseOwnValues()
{
    RValue_Free(&m_scope);
    RValue_SetUndefined(&m_scope);
    RValue_Free(&m_boundSelf);
    RValue_SetUndefined(&m_boundSelf);
}

bool CScriptMethod::Mark(uint32_t* bitmap, int32_t bitCount)
{
    // False means the base skipped this object, so its own references are not queued either.
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    QueueValue(&m_scope);
    QueueValue(&m_boundSelf);
    if (m_constructionPrototype) GC_AddToGrayList(m_constructionPrototype, false);
    return true;
}

void CScriptMethod::FreeContents(bool keepSmallMap)
{
    DetachWeakRefs();
    ReleaseValues(keepSmallMap, nullptr);
    // The caller must not touch the object after this. The destructor releases the scope and the
    // bound self.
    delete this;
}

void CScriptMethod::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}
