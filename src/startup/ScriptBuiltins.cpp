// The script built-ins: existence and names of scripts and built-ins, and
// calling either by index with arguments given directly or from an array.
#include "startup/Scripts.h"

#include "core/Error.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/Instruction.h"
#include "vm/ObjectBuiltins.h"
#include "vm/RefKind.h"
#include "vm/VMState.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <vector>

namespace {


// Calls by index may run constructors; the permission is restored on
// every way out, errors included.
struct ConstructorPermission {
    // The member initialiser reads the old value before the constructor body overwrites it. Nested
    // calls each restore what they found, so the outer call's permission survives an inner one.
    int32_t saved = g_VMNewAllowance;
    ConstructorPermission() { g_VMNewAllowance = 1; }
    ~ConstructorPermission() { g_VMNewAllowance = saved; }
};

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Starts at -1, so undefined, an object or a reference of another kind answers 0 without
    // raising an error.
    int32_t index = -1;
    const uint32_t kind = RValue_GetKind(&args[0]);
    if (kind == RV_REF) {
        if (RefKind_CodeOf(args[0].i64) == REFKIND_SCRIPT) index = RefKind_IndexOf(args[0].i64);
    } else if (kind != RV_UNDEFINED && kind != RV_OBJECT) {
        index = QZGI32(args, 0);
    }
    // Script 3 may be given as 3 or as 100003; both test table entry 3. An absent entry inside the
    // table also answers 0.
    if (index >= vm::kScriptIdBase) index -= vm::kScriptIdBase;
    RValue_SetReal(&result, index >= 0 && index < Script_Count() && Script_Get(index) ? 1 : 0);
}

// A method's recorded name; one wrapping a native function takes the name
// of the script that holds it. Null when none results.
const char* MethodName(CScriptMethod* method)
{
    if (!method->m_scriptName && method->m_native) {
        if (CScriptEntry* entry = Script_FindByNativeFunc(reinterpret_cast<const void*>(method->m_native)))
            method->m_scriptName = entry->m_name;
    }
    return method->m_scriptName;
}

void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Callable values are sorted out first, since the index path below expects a script reference
    // or number. A method without a name leaves the result as it was.
    if (JS_IsCallable(&args[0])) {
        if (const char* name = MethodName(static_cast<CScriptMethod*>(args[0].obj))) RValue_InitString(&result, name);
        return;
    }
    const int32_t index = QZGRef(args, 0, REFKIND_SCRIPT, false);
    // The order of the tests matters: negative ids go first, then script ids from 100000 up, and
    // what remains is checked against the function table before it is read.
    const char* name = index < 0                   ? "<undefined>"
                       : index >= vm::kScriptIdBase    ? Script_NameOf(index - vm::kScriptIdBase)
                       : index < Function_Count() ? Function_GetEntry(index)->name
                                                   : "<unknown>";
    RValue_InitString(&result, name);
}

// The index to call for the first argument: a method object gives its function's index, anything
// else is read as a script reference. The result may name a built-in or a script, which IsBuiltin
// tells apart.
int32_t TargetIndex(RValue* args)
{
    if (RValue_GetKind(&args[0]) == RV_OBJECT && args[0].obj && args[0].obj->m_objectKind == OBJECT_KIND_METHOD)
        return Method_GetFunctionIndex(static_cast<CScriptMethod*>(args[0].obj));
    return QZGRef(args, 0, REFKIND_SCRIPT, false);
}

bool IsBuiltin(int32_t index)
{
    // The unsigned comparison also turns away negative indices: -1 becomes 4294967295, far above
    // the script base.
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(vm::kScriptIdBase) && index < Function_Count();
}

// Both ranges of script ids (100000 + i and 200000 + i) name script i.
void CallScriptByIndex(RValue& result, CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args)
{
    // 100003 less the base is 3, below the base, so entry 3 is used; 200003 less the base is
    // 100003, so twice the base comes off and gives 3 too. An index below 100000 turns negative
    // and is refused.
    const int32_t table = index - vm::kScriptIdBase < vm::kScriptIdBase ? index - vm::kScriptIdBase : index - 2 * vm::kScriptIdBase;
    if (table < 0 || table >= Script_Count() || !Script_Get(table)) {
        Error_Raise("Trying to execute non-existing script.");
        return;
    }
    // The callee writes to a fresh value, and the old result is released only after the call
    // returns. The plain assignment then hands the value over without another copy, so fresh must
    // not be freed here.
    RValue fresh = RValue{{0.0}, 0, RV_UNDEFINED};
    Function_CallByIndex(vm::kScriptIdBase + table, self, other, argc, &fresh, args);
    RValue_Free(&result);
    result = fresh;
}

void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    ConstructorPermission permission;
    const int32_t index = TargetIndex(args);
    // The first argument is the target itself: script_execute(100003, 7, 8) has argc 3 and passes
    // 2 arguments, starting at args + 1.
    const int32_t count = std::max(argc - 1, 0);
    if (IsBuiltin(index)) {
        g_CurrentBuiltIn = Function_GetEntry(index);
        Function_GetEntry(index)->handler(result, self, other, count, args + 1);
        return;
    }
    CallScriptByIndex(result, self, other, index, count, args + 1);
}

// The items script_execute_ext passes: the array's, from the offset, at
// most count of them. False after a raised error.
bool SelectItems(int32_t argc, RValue* args, RValue*& items, int32_t& length)
{
    const bool isArray = argc >= 2 && RValue_GetKind(&args[1]) == RV_ARRAY && args[1].arr;
    items = isArray ? args[1].arr->items : nullptr;
    length = isArray ? args[1].arr->length : 0;
    if (argc >= 3) {
        // With 5 items, offset 2 and count 10, items moves on by two, length drops to 3 and the
        // count is cut to 3. An offset equal to the length is allowed and selects nothing.
        const int32_t offset = QZGI32(args, 2);
        if (offset < 0 || offset > length) {
            Error_Raise("array base offset %d is out of range 0..%d", offset, length);
            return false;
        }
        items += isArray ? offset : 0;
        length -= offset;
    }
    if (argc >= 4) length = std::min(QZGI32(args, 3), length);
    // Tested after the offset, so a non-array, whose length is 0, raises the range error first
    // when its offset is not 0.
    if (argc >= 2 && !isArray) {
        Error_Raise("script_execute_ext : argument 2 is not an array");
        return false;
    }
    return true;
}

// Counted copies of the selected items, released however the call ends.
struct ArgumentCopies {
    // Scripts free their arguments and set them to undefined in place; given the array's own
    // items, a call would empty the caller's array. A negative count becomes an empty block.
    std::vector<RValue> values;
    ArgumentCopies(const RValue* items, int32_t n) : values(static_cast<size_t>(std::max(n, 0)), RValue{{0.0}, 0, RV_UNDEFINED})
    {
        for (size_t i = 0; i < values.size(); ++i) RValue_Copy(&values[i], &items[i]);
    }
    ~ArgumentCopies()
    {
        // Slots a script consumed are undefined by now; those a built-in left alone still hold
        // their counted copy and are released here.
        for (RValue& v : values) RValue_Free(&v);
    }
    // Two blocks holding the same values would release them twice.
    ArgumentCopies(const ArgumentCopies&) = delete;
    ArgumentCopies& operator=(const ArgumentCopies&) = delete;
};

void F_ScriptExecuteExt(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    RValue* items = nullptr;
    int32_t length = 0;
    if (!SelectItems(argc, args, items, length)) return;
    ConstructorPermission permission;
    const int32_t index = TargetIndex(args);
    ArgumentCopies block(items, length);
    const int32_t count = static_cast<int32_t>(block.values.size());
    if (IsBuiltin(index)) {
        Function_GetEntry(index)->handler(result, self, other, count, block.values.data());
    } else {
        CallScriptByIndex(result, self, other, index, count, block.values.data());
    }
}

}  // namespace

void Script_RegisterFunctions()
{
    // The first two read args[0] without looking at argc, so they are registered with one
    // argument; the execute pair is registered with -1 and works from argc.
    Function_Add("script_exists", F_ScriptExists, 1);
    Function_Add("script_get_name", F_ScriptGetName, 1);
    Function_Add("script_execute", F_ScriptExecute, -1);
    Function_Add("script_execute_ext", F_ScriptExecuteExt, -1);
}
