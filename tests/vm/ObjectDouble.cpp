#include "ObjectDouble.h"

#include "vm/VMLinks.h"

int32_t ScriptObject_Kind(const CScriptObject* object)
{
    return reinterpret_cast<const FakeScriptObject*>(object)->objectKind;
}

int32_t Instance_GetId(const CScriptObject* instance)
{
    return reinterpret_cast<const FakeScriptObject*>(instance)->id;
}
