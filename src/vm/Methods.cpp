#include "vm/Methods.h"

#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "vm/FunctionTable.h"
#include "vm/Instruction.h"
#include "vm/RealToInt.h"
#include "vm/RefKind.h"
#include "vm/VMHooks.h"

namespace {

// The function id a callable number or script reference holds; false for
// any other kind.
bool FunctionIdOf(const RValue* value, int32_t* id)
{
    switch (RValue_GetKind(value)) {
    case RV_NUMBER:
    case RV_BOOL:
        *id = Real_ToInt32Trunc(value->real);
        return true;
    case RV_INT32:
    case RV_INT64:
        *id = static_cast<int32_t>(value->i64);
        return true;
    case RV_REF:
        if (RefKind_CodeOf(value->i64) != REFKIND_SCRIPT) return false;
        *id = RefKind_IndexOf(value->i64);
        return true;
    default:
        return false;
    }
}

bool IsScriptId(int32_t id) { return id >= vm::kScriptIdBase && id < vm::kExtensionIdBase; }

}  // namespace

bool Method_IsCallable(const RValue* value)
{
    if (RValue_GetKind(value) == RV_OBJECT) return value->obj && value->obj->m_objectKind == OBJECT_KIND_METHOD;
    int32_t id;
    if (!FunctionIdOf(value, &id)) return false;
    if (id >= 0 && id < Function_Count()) return true;
    CCodeObject* code;
    return IsScriptId(id) && VM_ScriptLookup(id - vm::kScriptIdBase, &code);
}

bool Method_SetCallable(CScriptMethod* method, int32_t functionId)
{
    if (IsScriptId(functionId)) {
        CScriptEntry* entry = VM_ScriptEntry(functionId - vm::kScriptIdBase);
        if (!entry) return false;
        method->m_script = entry;
        return true;
    }
    const FunctionEntry* entry = Function_GetEntry(functionId);
    if (!entry) return false;
    method->m_builtin = entry->handler;
    return true;
}
