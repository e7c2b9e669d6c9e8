// Helpers shared by the object operation files (not for other folders).
#pragma once

#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"

#include <cstring>

namespace objectops {

inline void SetUnset(RValue* v)
{
    RValue_Free(v);
    v->i64 = 0;
    v->flags = 0;
    v->kind = RV_UNSET;
}

inline void SetBool(RValue* v, bool b)
{
    RValue_Free(v);
    v->real = b ? 1.0 : 0.0;
    v->flags = 0;
    v->kind = RV_BOOL;
}

inline void SetNewString(RValue* v, const char* text)
{
    RValue_Free(v);
    v->str = ScriptString_Create(text);
    v->flags = 0;
    v->kind = RV_STRING;
}

inline bool IsAbsent(const RValue* v)
{
    const uint32_t kind = RValue_GetKind(v);
    return kind == RV_UNDEFINED || kind == RV_UNSET;
}

inline bool IsAccessorValue(const RValue* v)
{
    return RValue_GetKind(v) == RV_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_ACCESSOR;
}

inline bool IsPrimitive(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_STRING:
    case RV_UNDEFINED:
    case RV_INT32:
    case RV_INT64:
    case RV_NULL:
    case RV_BOOL:
    case RV_REF:
        return true;
    default:
        return false;
    }
}

inline CScriptMethod* MethodOf(const RValue* v)
{
    const uint32_t kind = RValue_GetKind(v);
    if ((kind != RV_OBJECT && kind != RV_ACCESSOR) || !v->obj) return nullptr;
    return v->obj->m_objectKind == OBJECT_KIND_METHOD ? static_cast<CScriptMethod*>(v->obj) : nullptr;
}

inline bool AllDigits(const char* name)
{
    if (!name || !*name) return false;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

inline bool HasElementStore(const CScriptObject* object)
{
    const char* c = object->m_className;
    return c && (strcmp(c, "Array") == 0 || strcmp(c, "Arguments") == 0);
}

// The element store of an "Array" or "Arguments" object: its variable 1.
inline CScriptObject* ElementStore(CScriptObject* object)
{
    RValue* cell = object->m_variables ? object->m_variables->Find(1) : nullptr;
    return cell && RValue_GetKind(cell) == RV_OBJECT ? cell->obj : nullptr;
}

// The number a value stands for; a typed reference stands for its index,
// the signed low word (its kind lives in the high word).
inline double NumericValue(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_INT32:
        return v->i32;
    case RV_REF:
        return static_cast<int32_t>(static_cast<uint32_t>(v->i64));
    case RV_INT64:
        return static_cast<double>(v->i64);
    default:
        return v->real;
    }
}


// The class test of objects whose numeric names are elements.
inline bool HasClass(const CScriptObject* object, const char* name)
{
    return object->m_className && strcmp(object->m_className, name) == 0;
}

// The own property of a name through the first get-own-property hook of the
// chain (unset when there is none).
inline void GetOwnProperty(CScriptObject* object, RValue* out, const char* name)
{
    SetUnset(out);
    if (GetOwnPropertyFn hook = object->FindGetOwnPropertyHook()) hook(object, out, name);
}

// Defines through the first define-own-property hook of the chain, or the
// default one.
inline int DefineOwnProperty(CScriptObject* object, const char* name, RValue* value, bool strict)
{
    DefineOwnPropertyFn hook = object->FindDefineOwnPropertyHook();
    return (hook ? hook : Object_DefaultDefineOwnProperty)(object, name, value, strict);
}

}  // namespace objectops
