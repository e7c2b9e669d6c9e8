// Test double of the object queries of vm/VMLinks.h: fake objects that
// carry only an object kind and, for instances, an id.
//
// It stands in for the object model and the game world: when either
// defines ScriptObject_Kind or Instance_GetId, delete that function here
// and build real objects in the tests instead.
#pragma once

#include "core/RValue.h"

#include <cstdint>

struct FakeScriptObject {
    int32_t objectKind;
    int32_t id;
};

inline RValue ObjectValue(FakeScriptObject* object)
{
    RValue v;
    v.obj = reinterpret_cast<CScriptObject*>(object);
    v.flags = 0;
    v.kind = RV_OBJECT;
    return v;
}
