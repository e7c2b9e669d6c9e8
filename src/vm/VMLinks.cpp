#include "vm/VMLinks.h"

#include "core/Error.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "vm/FunctionTable.h"
#include "vm/RealToInt.h"
#include "vm/RefKind.h"

// Stand-ins. Without the game world there are no instances, so no object
// can be one; without the script table only built-ins are callable by
// number.
__attribute__((weak)) int32_t Instance_GetId(const CScriptObject*) { return -1; }

__attribute__((weak)) bool Method_IsCallable(const RValue* value)
{
    int32_t id;
    switch (RValue_GetKind(value)) {
    case RV_OBJECT:
        return value->obj && value->obj->m_objectKind == OBJECT_KIND_METHOD;
    case RV_NUMBER:
    case RV_BOOL:
        id = Real_ToInt32Trunc(value->real);
        break;
    case RV_INT32:
    case RV_INT64:
        id = static_cast<int32_t>(value->i64);
        break;
    case RV_REF:
        if (RefKind_CodeOf(value->i64) != REFKIND_SCRIPT) return false;
        id = RefKind_IndexOf(value->i64);
        break;
    default:
        return false;
    }
    return id >= 0 && id < Function_Count();
}



// Built-ins only until the script table and extensions can be reached.
__attribute__((weak)) bool Method_SetCallable(CScriptMethod* method, int32_t functionId)
{
    const FunctionEntry* entry = Function_GetEntry(functionId);
    if (!entry) return false;
    method->m_builtin = entry->handler;
    return true;
}

// Without rollback nothing is managed.
__attribute__((weak)) bool Rollback_IsActive() { return false; }
__attribute__((weak)) int32_t Rollback_ReadOnlyDepth() { return 0; }
__attribute__((weak)) const char* Rollback_ReadOnlyReason() { return ""; }
__attribute__((weak)) bool Instance_ObjectIsManaged(const CScriptObject*) { return false; }
__attribute__((weak)) bool Instance_IsManaged(const CScriptObject*) { return false; }
__attribute__((weak)) const char* Instance_GetObjectName(const CScriptObject*) { return "<undefined>"; }
__attribute__((weak)) CInstance* Instance_FindById(int32_t) { return nullptr; }

__attribute__((weak)) bool Date_IsLocalTimeZone() { return true; }
