/*
 * Turns the raw values a built-in receives into C++ types, and raises a message naming the running
 * built-in when a value does not fit. The inline getters pass the kinds they do not settle to the
 * Slow functions, whose numeric versions read digit-led strings through NumberOfText and finish in
 * RaiseType with a zero result. Pointers, structs, arrays and callables are handled here without
 * an inline part. QZGMethod may run the `method` built-in to wrap a function index, using the
 * index cached in g_VM. Since Error_Raise can return, the code after a raise still has to give the
 * caller a value.
 */
#include "vm/ArgGetters.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ScriptObject.h"
#include "core/MemoryManager.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/NumberParse.h"
#include "vm/RefKind.h"
#include "vm/TempText.h"
#include "vm/Methods.h"
#include "vm/VMHooks.h"

#include <cstring>

namespace {

// "%s argument %d incorrect type (%s) expecting a <what>", numbered from 1.
void RaiseType(const RValue* args, int32_t index, const char* what)
{
    Error_Raise("%s argument %d incorrect type (%s) expecting a %s", QZG_CurrentName(), index + 1,
                RValue_KindName(args + index), what);
}

// The text of a string value whose first byte is a decimal digit, else null.
const char* DigitLedText(const RValue* v)
{
    const char* text = v->str ? v->str->text : nullptr;
    // An empty text fails here because its first byte is the terminator, and so do "-5", ".5" and
    // " 5": only the first byte counts.
    return text && JS_IsDigit(text[0]) ? text : nullptr;
}

// The script number conversion of a text: a number, or an int64 for a
// hexadecimal text that does not fit int32 (or any hexadecimal text when
// keep64 is set).
RValue NumberOfText(const char* text, bool keep64)
{
    RValue n;
    JS_StringToNumber(text, keep64, &n);
    return n;
}

// For results of NumberOfText only: any kind but int64 is read as a double. An int64 beyond 2^53
// may be rounded.
double RealOf(const RValue& n) { return RValue_GetKind(&n) == RV_INT64 ? static_cast<double>(n.i64) : n.real; }

// Reads the object field without looking at the kind, so the caller must already know that the
// value is an RV_OBJECT.
bool HoldsInstance(const RValue* v) { return v->obj && v->obj->m_objectKind == OBJECT_KIND_INSTANCE; }

// Unlike HoldsInstance this tests the kind itself, because QZGMethod calls it on an argument of
// any kind.
bool HoldsMethod(const RValue* v)
{
    return RValue_GetKind(v) == RV_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_METHOD;
}

}  // namespace

const char* QZG_CurrentName() { return g_CurrentBuiltIn ? g_CurrentBuiltIn->name : "Unknown Function"; }

int32_t QZGI32Slow(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        // The inline getter settles these kinds itself, so this cannot recurse. It serves callers
        // that come here directly.
        return QZGI32(args, index);
    case RV_STRING:
        if (const char* text = DigitLedText(v)) {
            const RValue n = NumberOfText(text, false);
            // An int64 result keeps its low 32 bits: 4294967295 gives -1.
            return RValue_GetKind(&n) == RV_INT64 ? ArgLow32(&n) : Real_ToInt32Wrap(n.real);
        }
        break;
    case RV_OBJECT:
        // Other objects, such as structs and methods, leave the switch and are refused below.
        if (HoldsInstance(v)) return VM_InstanceGetId(v->obj);
        break;
    default:
        break;
    }
    RaiseType(args, index, "Number (QZGI32)");
    return 0;
}

uint32_t QZGU32Slow(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
        return QZGU32(args, index);
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        // The low 32 bits are reinterpreted, not clamped: an int32 of -1 gives 0xFFFFFFFF.
        return static_cast<uint32_t>(ArgLow32(v));
    case RV_STRING:
        if (const char* text = DigitLedText(v)) {
            // Digit-led texts are never negative.
            const RValue n = NumberOfText(text, false);
            return static_cast<uint32_t>(RValue_GetKind(&n) == RV_INT64 ? ArgLow32(&n) : Real_ToInt32Wrap(n.real));
        }
        break;
    case RV_OBJECT:
        if (HoldsInstance(v)) return static_cast<uint32_t>(VM_InstanceGetId(v->obj));
        break;
    default:
        break;
    }
    RaiseType(args, index, "Number (QZGU32)");
    return 0;
}

int64_t QZGI64Slow(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        return QZGI64(args, index);
    case RV_STRING:
        if (const char* text = DigitLedText(v)) {
            // keep64 is set here, unlike in the 32-bit getters, so a hexadecimal text arrives as
            // an int64 and is returned whole instead of passing through a double.
            const RValue n = NumberOfText(text, true);
            return RValue_GetKind(&n) == RV_INT64 ? n.i64 : Real_ToInt64Trunc(n.real);
        }
        break;
    case RV_OBJECT:
        if (HoldsInstance(v)) return VM_InstanceGetId(v->obj);
        break;
    default:
        break;
    }
    RaiseType(args, index, "Number");
    return 0;
}

// There is no object case, so an instance is refused here although the integer getters and QZGF
// take its id.
double QZGRSlow(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        return QZGR(args, index);
    case RV_STRING:
        if (const char* text = DigitLedText(v)) return RealOf(NumberOfText(text, false));
        break;
    default:
        break;
    }
    RaiseType(args, index, "Number (QZGR)");
    return 0.0;
}

float QZGFSlow(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        // Goes through QZGR because QZGF would send an int32, int64 or ref straight back here
        // without end. Narrowing rounds large values: 16777217 becomes 16777216.
        return static_cast<float>(QZGR(args, index));
    case RV_STRING: {
        const char* text = v->str ? v->str->text : nullptr;
        // Reading text[1] stays within the text: after a '-' there is at least the terminator.
        // "-5" passes, while "-.5" and "-" are refused.
        if (text && (JS_IsDigit(text[0]) || (text[0] == '-' && JS_IsDigit(text[1]))))
            return static_cast<float>(RealOf(NumberOfText(text, false)));
        break;
    }
    case RV_OBJECT:
        if (HoldsInstance(v)) return static_cast<float>(VM_InstanceGetId(v->obj));
        break;
    default:
        break;
    }
    RaiseType(args, index, "Number (QZGF)");
    return 0.0f;
}

bool QZGBSlow(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
        return QZGB(args, index);
    case RV_PTR:
    case RV_OBJECT:
        return v->ptr != nullptr;
    case RV_INT32:
    case RV_REF:
        // A reference counts by its index alone, so one with index 0 is false whatever its kind.
        return ArgLow32(v) > 0;
    case RV_INT64:
        // Tested in all 64 bits: 4294967296 is true, although its low 32 bits are 0.
        return v->i64 > 0;
    case RV_UNDEFINED:
        return false;
    default:
        break;
    }
    RaiseType(args, index, "Boolean (QZGB)");
    return false;
}

const char* QZGSSlow(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_STRING:
        return QZGS(args, index);
    // The kinds listed here go on to the printer below; a kind that is not listed is refused, so a
    // new printable kind must be added.
    case RV_NUMBER:
    case RV_ARRAY:
    case RV_PTR:
    case RV_UNDEFINED:
    case RV_OBJECT:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_REF:
        break;
    default:
        RaiseType(args, index, "String (QZGS)");
        return "";
    }
    // The printer grows its own buffer with the engine allocator; the text
    // then moves to the arena, which the caller never frees.
    int32_t capacity = 16;
    // The size must agree with capacity, which tells the printer how much room it has.
    char* start = static_cast<char*>(MemoryManager::AllocOrRaise(16, __FILE__, __LINE__, true));
    if (!start) return "";
    char* end = start;
    RValue_ToText(end, start, capacity, v);
    // The printer moves end past the text and may replace start when it grows the buffer, so the
    // length is taken from both after the call.
    const int32_t length = static_cast<int32_t>(end - start);
    char* text = TempString_Alloc(length + 1);
    if (text) {
        memcpy(text, start, static_cast<size_t>(length));
        text[length] = '\0';
    }
    // Freed whether or not the arena gave a block, and only after the copy, which reads from it.
    MemoryManager::Free(start);
    return text ? text : "";
}

void* QZGPtr(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    if (RValue_GetKind(v) == RV_PTR) return v->ptr;
    RaiseType(args, index, "Pointer");
    return nullptr;
}

int64_t QZGIntPtr(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
        return Real_ToInt64Trunc(v->real);
    case RV_PTR:
    case RV_INT64:
        // A pointer and an int64 share the same 8 bytes, so both are read through i64.
        return v->i64;
    case RV_INT32:
    case RV_REF:
        return ArgLow32(v);
    default:
        RaiseType(args, index, "Number or Pointer");
        // A number of -1 gives the same result, so the value alone does not tell a caller that the
        // argument was refused.
        return -1;
    }
}

CScriptObject* QZGStruct(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    // Compares the whole kind word, not the masked kind that RValue_GetKind gives, so an object
    // value with extra bits set there is refused.
    if (v->kind == RV_OBJECT && v->obj) {
        // Only instances are turned away; a method value is returned like any other object.
        if (!HoldsInstance(v)) return v->obj;
        Error_Raise("%s argument %d cannot be an instance", QZG_CurrentName(), index + 1);
        return nullptr;
    }
    Error_Raise("%s argument %d incorrect type (%s) needs to be a struct", QZG_CurrentName(), index + 1,
                RValue_KindName(v));
    return nullptr;
}

ScriptArray* QZGArray(const RValue* args, int32_t index, bool writable)
{
    const RValue* v = args + index;
    if (RValue_GetKind(v) != RV_ARRAY) {
        Error_Raise("%s :: argument %d is not an array", QZG_CurrentName(), index);
        return nullptr;
    }
    // A null record skips this test and is returned as null without a message, so null does not
    // always mean that an error was raised.
    if (writable && v->arr && (v->arr->flags & ARRAY_IMMUTABLE)) {
        Error_Raise("%s :: argument %d cannot be an immutable array", QZG_CurrentName(), index);
        return nullptr;
    }
    // A built-in that changes an array in place may move its items past
    // the write barrier.
    if (writable) GC_ArrayItemsMoving(v->arr);
    return v->arr;
}

namespace {

// The id of the `method` built-in, looked up again whenever the table no
// longer has it where it was (a restart registers everything afresh).
int32_t MethodBuiltIn()
{
    // A reference into g_VM, so that the index Function_Find writes is kept for the next call.
    int32_t& id = g_VM.methodBuiltIn;
    const FunctionEntry* e = Function_GetEntry(id);
    // The name is compared because after a new registration the old index may belong to another
    // function.
    if (e && strcmp(e->name, "method") == 0) return id;
    if (!Function_Find("method", &id) || !Function_GetEntry(id)) id = -1;
    return id;
}

// Binds a function index into an unbound method value in an arena cell.
RValue* BindCallable(const RValue* callable, CInstance* self, CInstance* other)
{
    const int32_t method = MethodBuiltIn();
    // Null here makes QZGMethod raise its own message.
    if (method < 0) return nullptr;
    RValue* cell = TempValue_Alloc();
    if (!cell) return nullptr;
    // The cell gets a valid value before the call, which takes it as its result slot.
    RValue_SetUndefined(cell);
    RValue bindArgs[2];
    RValue_SetUndefined(&bindArgs[0]);
    // The index is passed as a real, whichever number kind or reference it came in as. Kind and
    // flags are set by hand because bindArgs starts uninitialised.
    bindArgs[1].real = RValue_ToInt32(callable);
    bindArgs[1].flags = 0;
    bindArgs[1].kind = RV_NUMBER;
    Function_Call(method, *cell, self, other, 2, bindArgs);
    return cell;
}

bool IsCallableByNumber(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
        return true;
    case RV_REF:
        // A reference of another kind also carries an index, which would otherwise be taken for a
        // function's.
        return RefKind_CodeOf(v->i64) == REFKIND_SCRIPT;
    default:
        return false;
    }
}

}  // namespace

RValue* QZGMethod(RValue* args, int32_t index, CInstance* self, CInstance* other)
{
    RValue* v = args + index;
    if (HoldsMethod(v)) return v;
    // The kind test comes first, so Method_IsCallable sees only values that can stand for a
    // function index.
    if (IsCallableByNumber(v) && Method_IsCallable(v)) {
        if (RValue* bound = BindCallable(v, self, other)) return bound;
    }
    Error_Raise("%s :: argument %d is neither a method or a function", QZG_CurrentName(), index);
    return nullptr;
}

int32_t QZGRefSlow(const RValue* args, int32_t index, int32_t refKind, bool lenient)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_REF: {
        const int32_t code = RefKind_CodeOf(v->i64);
        // QZGRef has already settled a matching reference inline; this covers direct calls.
        if (code == refKind) return ArgLow32(v);
        if (!lenient)
            Error_Raise("%s argument %d incorrect type (%s) expecting a %s", QZG_CurrentName(), index + 1,
                        RefKind_GetName(code), RefKind_GetName(refKind));
        // -1 can never pass QZG_RefValid, which needs an index of 0 or more.
        return -1;
    }
    case RV_UNDEFINED:
    case RV_OBJECT:
        if (!lenient) RaiseType(args, index, RefKind_GetName(refKind));
        return -1;
    default:
        // lenient has no effect from here on: an array still raises, and the result is then 0, not
        // -1.
        return QZGI32(args, index);
    }
}

int32_t QZGRefChecked(const RValue* args, int32_t index, int32_t refKind, int32_t max, const void* const* slots,
                      bool skipCheck, bool lenient)
{
    const int32_t ref = QZGRef(args, index, refKind, lenient);
    // lenient does not skip this check: undefined read leniently gives -1, which raises here
    // unless skipCheck is set. The upper bound is exclusive, so with max 5 the index 4 passes and
    // 5 fails.
    if (!skipCheck && !QZG_RefValid(ref, max, slots))
        Error_Raise("%s argument %d invalid reference to (%s) - requested %d max is %d", QZG_CurrentName(), index + 1,
                    RefKind_GetName(refKind), ref, max);
    return ref;
}
