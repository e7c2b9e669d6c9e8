// Reading and writing the sequence family's script properties as the
// interpreter does, for the in-process tests.
#pragma once

#include "core/DebugConsole.h"
#include "core/VariableNames.h"
#include "vm/BuiltinVariables.h"
#include "vm/ValueMakers.h"
#include "vm/Values.h"

#include <string>
#include <vector>

// The value as text: structs as "struct KIND", arrays as "array of N", the
// rest as ShowValue does.
inline std::string Get(CScriptObject* o, const char* name, int32_t index = kNoIndex)
{
    RValue out{};
    Variable_GetValueBySlot(o, Variable_GetOrCreateId(name), index, &out, false, false);
    const std::string shown = RValue_GetKind(&out) == RV_OBJECT ? "struct " + std::to_string(out.obj->m_objectKind)
                              : RValue_GetKind(&out) == RV_ARRAY ? "array of " + std::to_string(out.arr->length)
                                                                  : ShowValue(out);
    RValue_Free(&out);
    return shown;
}

// The struct a property (or one entry of an array property) holds; null
// when it holds none.
inline CScriptObject* GetObject(CScriptObject* o, const char* name, int32_t index = kNoIndex)
{
    RValue out{};
    Variable_GetValueBySlot(o, Variable_GetOrCreateId(name), index, &out, false, false);
    CScriptObject* object = RValue_GetKind(&out) == RV_OBJECT ? out.obj : nullptr;
    RValue_Free(&out);
    return object;
}

// Sets the property; what the console said meanwhile.
inline std::string Set(CScriptObject* o, const char* name, RValue value, int32_t index = kNoIndex)
{
    static std::string said;
    said.clear();
    Console_SetOutputHook([](const char* text) { said += text; });
    Variable_SetValueBySlot(o, Variable_GetOrCreateId(name), index, &value);
    Console_SetOutputHook(nullptr);
    RValue_Free(&value);
    return said;
}

inline RValue Text(const char* t)
{
    RValue v{};
    RValue_InitString(&v, t);
    return v;
}

inline RValue Struct(CScriptObject* o)
{
    RValue v = MakeValue(RV_OBJECT, 0);
    v.obj = o;
    return v;
}

// An array of the values.
inline RValue List(const std::vector<RValue>& values)
{
    RValue a = MakeValue(RV_ARRAY, 0);
    a.arr = Array_Create();
    for (const RValue& v : values) a.arr->Push(&v);
    return a;
}

inline RValue Objects(const std::vector<CScriptObject*>& objects)
{
    std::vector<RValue> values;
    for (CScriptObject* o : objects) values.push_back(Struct(o));
    return List(values);
}
