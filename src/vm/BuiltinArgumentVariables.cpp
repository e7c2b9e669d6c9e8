// The running call's arguments as variables: argument[i], argument0 to
// argument15 and argument_count. Writes reach only the call's own argument
// cells (those passed or declared); anything else is refused, since the
// cells beyond belong to other frames.
#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "vm/ArrayElements.h"
#include "vm/BuiltinVariables.h"
#include "vm/VMState.h"

namespace {

// The false result lets an accessor report the error and fail in one return statement.
bool NotProvided()
{
    Error_Raise("illegal access of argument, argument is not provided to script");
    return false;
}

// With 3 arguments k may be 0 to 2. An access without an index passes kNoIndex, which is negative,
// so a bare argument is refused too.
bool Provided(int32_t k) { return k >= 0 && k < g_CurrentArgCount && g_CurrentArgs; }

bool GV_Argument(CInstance*, int32_t index, RValue* out)
{
    if (!Provided(index)) return NotProvided();
    RValue_Copy(out, &g_CurrentArgs[index]);
    return true;
}

bool SV_Argument(CInstance*, int32_t index, RValue* value)
{
    if (!Provided(index)) return NotProvided();
    RValue_Copy(&g_CurrentArgs[index], value);
    return true;
}

// K picks the argument and index an element inside it: argument2[5] has K 2 and index 5.
template <int32_t K>
bool GV_ArgumentK(CInstance* self, int32_t index, RValue* out)
{
    if (!Provided(K)) {
        // A missing argument reads as undefined and succeeds, while a write to it, or argument[i]
        // out of range, raises the error.
        if (RValue_IsCounted(out->kind)) RValue_Free(out);
        RValue_SetUndefined(out);
        return true;
    }
    return Array_Access(out, &g_CurrentArgs[K], InstanceAsObject(self), index, false, false);
}

template <int32_t K>
bool SV_ArgumentK(CInstance* self, int32_t index, RValue* value)
{
    if (!Provided(K)) return NotProvided();
    // The cell itself is passed, so an index can turn the argument into an array, and an accessor
    // property gets its setter called.
    RValue_AssignIndexed(&g_CurrentArgs[K], value, InstanceAsObject(self), index);
    return true;
}

bool GV_ArgumentCount(CInstance*, int32_t, RValue* out)
{
    // The old content is given up before the number overwrites its pointer, or its reference would
    // leak.
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    out->real = g_CurrentArgCount;
    out->flags = 0;
    out->kind = RV_NUMBER;
    return true;
}

#define VXL_ARGUMENT(k) {"argument" #k, GV_ArgumentK<k>, SV_ArgumentK<k>}

}  // namespace

void Variable_BuiltIn_InstallArguments()
{
    static const BuiltInAccessors kOwn[] = {
        {"argument", GV_Argument, SV_Argument},
        {"argument_count", GV_ArgumentCount, nullptr},
        VXL_ARGUMENT(0), VXL_ARGUMENT(1), VXL_ARGUMENT(2), VXL_ARGUMENT(3), VXL_ARGUMENT(4), VXL_ARGUMENT(5),
        VXL_ARGUMENT(6), VXL_ARGUMENT(7), VXL_ARGUMENT(8), VXL_ARGUMENT(9), VXL_ARGUMENT(10), VXL_ARGUMENT(11),
        VXL_ARGUMENT(12), VXL_ARGUMENT(13), VXL_ARGUMENT(14), VXL_ARGUMENT(15),
    };
    Variable_BuiltIn_InstallAll(kOwn);
}
