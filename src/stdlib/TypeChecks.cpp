/*
 * Registers one-argument type tests as script built-ins. Each test is a plain predicate on a
 * value; TypeTest wraps it at compile time into a handler that passes it the first argument and
 * stores the answer as a bool. Tests that need a number convert through QuietReal, which keeps
 * conversion errors from surfacing.
 */
#include "stdlib/TypeChecks.h"

#include "core/Error.h"
#include "core/ObjectOps.h"
#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/Methods.h"
#include "vm/NumberParse.h"

#include <cmath>

namespace {

// The value as a double with every conversion error swallowed.
double QuietReal(const RValue* value)
{
    // The scope must outlive the conversion, so it is a named local and not a temporary.
    ErrorQuietScope quiet;
    return QZGR(value, 0);
}

bool IsStruct(const RValue* v)
{
    // Objects of the instance kind are not structs, and a null object pointer fails the test
    // before it is read.
    return v->kind == RV_OBJECT && v->obj && v->obj->m_objectKind != OBJECT_KIND_INSTANCE;
}

bool IsNumericKind(uint32_t kind)
{
    return kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL || kind == RV_REF;
}

// A string counts as NaN when it does not parse as a number or has no text. Arrays, undefined and
// objects are NaN without a conversion; other kinds are converted and tested.
bool IsNan(const RValue* v)
{
    switch (v->kind) {
    case RV_STRING: {
        if (!v->str || !v->str->text) return true;
        double parsed;
        return !String_ToReal(v->str->text, &parsed);
    }
    case RV_ARRAY:
    case RV_UNDEFINED:
    case RV_OBJECT:
        return true;
    default:
        return std::isnan(QuietReal(v));
    }
}

template <bool (*Test)(const RValue*)>
void TypeTest(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Bool(result, Test(args));
}

template <uint32_t Kind>
bool WholeKindIs(const RValue* v)
{
    return v->kind == Kind;
}

bool IsNumeric(const RValue* v) { return IsNumericKind(RValue_GetKind(v)); }
bool IsHandle(const RValue* v) { return RValue_GetKind(v) == RV_REF; }
// The kind is checked first, so JS_IsCallable sees only objects.
bool IsMethod(const RValue* v) { return v->kind == RV_OBJECT && JS_IsCallable(v); }
bool IsInfinity(const RValue* v) { return std::isinf(QuietReal(v)); }

}  // namespace

void InitTypeCheckFunctions()
{
    struct Entry {
        const char* name;
        TRoutine handler;
    };
    static const Entry kTests[] = {
        {"is_real", TypeTest<WholeKindIs<RV_NUMBER>>},     {"is_numeric", TypeTest<IsNumeric>},
        {"is_bool", TypeTest<WholeKindIs<RV_BOOL>>},       {"is_array", TypeTest<WholeKindIs<RV_ARRAY>>},
        {"is_string", TypeTest<WholeKindIs<RV_STRING>>},   {"is_ptr", TypeTest<WholeKindIs<RV_PTR>>},
        {"is_undefined", TypeTest<WholeKindIs<RV_UNDEFINED>>}, {"is_int32", TypeTest<WholeKindIs<RV_INT32>>},
        {"is_int64", TypeTest<WholeKindIs<RV_INT64>>},     {"is_struct", TypeTest<IsStruct>},
        {"is_method", TypeTest<IsMethod>},                 {"is_callable", TypeTest<Method_IsCallable>},
        {"is_handle", TypeTest<IsHandle>},                 {"is_nan", TypeTest<IsNan>},
        {"is_infinity", TypeTest<IsInfinity>},
    };
    for (const Entry& e : kTests) Function_Add(e.name, e.handler, 1);
}
