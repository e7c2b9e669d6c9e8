#include "vm/VMLinks.h"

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
