/*
 * Turns a script value into text by a recursive walk: AppendValue picks a printer by kind, the
 * array printer calls it again for its elements, and structs are printed by running their toString
 * method. Output goes through references to the caller's write position, allocation and capacity,
 * so a reallocation is visible there at once. Two globals follow the walk: the container depth
 * decides whether strings are quoted, and the visited set, a sorted array of addresses, stops a
 * container that holds itself. ContainerScope undoes its changes to both when a container is left.
 */
#include "core/ValueText.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

int32_t g_containerDepth = 0;

// Kept sorted by address without duplicates, so that Position can search by halves; it gives the
// first slot not below p, which is also where p would be inserted.
struct VisitedSet {
    const void** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    const void** End() const { return items + count; }
    const void** Position(const void* p) const { return std::lower_bound(items, End(), p); }
};
VisitedSet g_visited;

}  // namespace

bool VisitedSet_Contains(const void* pointer)
{
    // The slot found may hold a larger address or be the end, hence both tests.
    const void** at = g_visited.Position(pointer);
    return at != g_visited.End() && *at == pointer;
}

int32_t VisitedSet_Insert(const void* pointer)
{
    VisitedSet& s = g_visited;
    if (s.count == s.capacity) {
        // Capacities run 10, 15, 22, 33 and so on.
        const int32_t grown = s.capacity == 0 ? 10 : s.capacity * 3 / 2;
        auto* items = static_cast<const void**>(
            MemoryManager::ReAlloc(s.items, static_cast<size_t>(grown) * sizeof(void*)));
        // On failure the set keeps its old contents, and -1 tells ContainerScope::Visit that there
        // is nothing to remove later.
        if (!items) return -1;
        s.items = items;
        s.capacity = grown;
    }
    // Searched after the growth, since the reallocation may have moved the items. Inserting 0x20
    // into {0x10, 0x30} finds slot 1, shifts 0x30 up to slot 2 and returns 1.
    const void** at = s.Position(pointer);
    std::move_backward(at, s.End(), s.End() + 1);
    *at = pointer;
    ++s.count;
    return static_cast<int32_t>(at - s.items);
}

void VisitedSet_Remove(const void* pointer)
{
    VisitedSet& s = g_visited;
    const void** at = s.Position(pointer);
    if (at == s.End() || *at != pointer) {
        g_DebugConsole.Output("This should not happen\n");
        return;
    }
    std::move(at + 1, s.End(), at);
    --s.count;
}

// Reads 0 inside a toString too, because CallToString resets the depth for the length of the call.
int32_t ValueText_Depth() { return g_containerDepth; }

namespace {

// The caller's growable text: write position, allocation, capacity.
struct Output {
    // References to the caller's own variables: if a raise ends the printing half-way, they still
    // describe the current allocation.
    char*& pos;
    char*& start;
    int32_t& capacity;

    void Append(const char* text, size_t n)
    {
        // The position is kept as an offset, because pos points into the old block once ReAlloc
        // has moved the text.
        const int64_t used = pos - start;
        // The extra byte is for the NUL. With capacity 32, 30 bytes used and 5 to add, 36 are
        // needed and the capacity doubles to 64; with 100 to add, doubling falls short and 132 is
        // taken.
        if (capacity < used + static_cast<int64_t>(n) + 1) {
            const int64_t grown = std::max<int64_t>(int64_t{capacity} * 2, used + static_cast<int64_t>(n) + 2);
            if (grown > INT32_MAX) {
                Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                            static_cast<unsigned long long>(grown));
                return;
            }
            auto* moved = static_cast<char*>(MemoryManager::ReAlloc(start, static_cast<size_t>(grown)));
            if (!moved) return;
            start = moved;
            capacity = static_cast<int32_t>(grown);
            pos = start + used;
        }
        // The position ends on the NUL, so the next piece overwrites it and the text stays
        // terminated between pieces.
        memcpy(pos, text, n);
        pos += n;
        *pos = '\0';
    }
    void Append(const char* text) { Append(text, strlen(text)); }
    void Append(const char* text, const char* end) { Append(text, static_cast<size_t>(end - text)); }
};

void AppendValue(Output& out, const RValue* value);

// One container on the printing path: deeper while it lives, and taken off
// the visited set again even when a toString inside it raises.
class ContainerScope {
public:
    ContainerScope() { ++g_containerDepth; }
    ~ContainerScope()
    {
        // Set only by a successful Visit. A scope that met its container already in the set leaves
        // this null, so it does not remove the entry the outer scope still relies on.
        if (m_visited) VisitedSet_Remove(m_visited);
        --g_containerDepth;
    }
    ContainerScope(const ContainerScope&) = delete;
    ContainerScope& operator=(const ContainerScope&) = delete;

    void Visit(const void* p)
    {
        if (VisitedSet_Insert(p) >= 0) m_visited = p;
    }

private:
    const void* m_visited = nullptr;
};

// A temporary cell released on every way out.
struct TempValue {
    // Starts as undefined so that the destructor finds a valid kind even when the call meant to
    // fill it raises.
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    TempValue() = default;
    TempValue(const TempValue&) = delete;
    TempValue& operator=(const TempValue&) = delete;
    ~TempValue() { RValue_Free(&v); }
};

void AppendNumber(Output& out, double d)
{
    if (std::isnan(d)) return out.Append("NaN");
    if (std::isinf(d)) return out.Append(d < 0 ? "-inf" : "inf");
    char text[512];
    // A whole number inside the 64-bit range prints as that integer (-0
    // as 0); everything else with two decimals, 1e20 with all its digits.
    const bool whole = d >= -0x1p63 && d < 0x1p63 && d == std::trunc(d);
    // The range test comes before the cast because converting a double outside the 64-bit range is
    // undefined; 2^63 itself is already too large. So 3.0 gives "3" and 2.5 gives "2.50". The
    // largest double has 309 digits before the point, which fits the buffer with sign and
    // decimals.
    const char* end = whole ? std::to_chars(text, text + sizeof text, static_cast<long long>(d)).ptr
                            : std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, 2).ptr;
    out.Append(text, end);
}

template <class Int>
void AppendInteger(Output& out, Int i)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters.
    char text[24];
    out.Append(text, std::to_chars(text, text + sizeof text, i).ptr);
}

void AppendString(Output& out, const RValue* value)
{
    // A missing text prints nothing, not even quotes: as the second element after 1 it leaves "[
    // 1, ]".
    if (!value->str || !value->str->text) return;
    if (g_containerDepth > 0) out.Append("\"", 1);
    out.Append(value->str->text);
    if (g_containerDepth > 0) out.Append("\"", 1);
}

// An element or member as a reader sees it: a native property through its
// getter, anything else as it is.
void ReadCell(RValue* out, const RValue* cell, CScriptObject* reader, int32_t index)
{
    if (RValue_IsNativeProperty(cell)) {
        NativeProperty_Read(out, cell->obj, reader, index);
    } else {
        RValue_Copy(out, cell);
    }
}

void AppendArray(Output& out, ScriptArray* array)
{
    // Opened before the recursion test, so the early return also passes through the destructor,
    // which then just lowers the depth.
    ContainerScope scope;
    if (!array || VisitedSet_Contains(array)) return out.Append("\"Warning: recursive array found\"");
    scope.Visit(array);
    out.Append("[ ");
    // The length is read on each step: an element's toString may shrink
    // the array.
    for (int32_t i = 0; array->items && i < array->length; ++i) {
        // The comma goes before every element but the first; an empty array prints as the two
        // brackets with two spaces between them.
        if (i > 0) out.Append(",", 1);
        TempValue element;
        ReadCell(&element.v, &array->items[i], nullptr, i);
        AppendValue(out, &element.v);
    }
    out.Append(" ]");
}

void CallToString(Output& out, CScriptObject* object, CScriptMethod* method)
{
    // The text of a toString is its own: no quotes around its strings.
    struct DepthReset {
        // Only the depth is reset. The visited set stays as it is, so a toString that prints its
        // own struct again gets the recursion warning instead of looping. The destructor restores
        // the depth even when the call raises.
        int32_t saved = g_containerDepth;
        DepthReset() { g_containerDepth = 0; }
        ~DepthReset() { g_containerDepth = saved; }
    } reset;
    CScriptObject* self = object;
    // A method bound to an object runs with that object as self; the struct being printed is
    // passed second either way.
    if (RValue_GetKind(&method->m_boundSelf) == RV_OBJECT && method->m_boundSelf.obj) self = method->m_boundSelf.obj;
    TempValue result;
    ScriptFunction_Invoke(self, object, &result.v, method, 0, nullptr);
    // A result of another kind is not converted and adds nothing to the text.
    if (RValue_GetKind(&result.v) == RV_STRING && result.v.str && result.v.str->text) out.Append(result.v.str->text);
}

void AppendObject(Output& out, CScriptObject* object)
{
    ContainerScope scope;
    if (VisitedSet_Contains(object)) return out.Append("\"Warning: recursive struct found\"");
    scope.Visit(object);
    const CStringMap::Entry* name = UserVariable_FindByName("toString");
    TempValue member;
    // When the name has no variable id, -1 is looked up instead.
    Struct_ReadMember(&member.v, object, name ? name->value : -1);
    const uint32_t kind = RValue_GetKind(&member.v);
    switch (kind) {
    case RV_OBJECT:
        // An object that is not a method is passed over in silence, as are the kinds under
        // default, so such a struct adds no text.
        if (member.v.obj && member.v.obj->m_objectKind == OBJECT_KIND_METHOD)
            CallToString(out, object, static_cast<CScriptMethod*>(member.v.obj));
        break;
    case RV_ARRAY:
    case RV_PTR:
    case RV_VEC3:
    case RV_VEC4:
    case RV_VEC44:
    case RV_ACCESSOR:
    case RV_ITERATOR:
        Error_Raise("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
        break;
    default:
        break;
    }
}

void AppendReference(Output& out, const RValue* value)
{
    // The upper 32 bits hold the code and the lower 32 the index. For 0x0100000200000005 the code
    // is 0x01000002 and the index 5; the code's top byte is 1, so the asset name is asked for with
    // index 5 and type 2.
    const auto code = static_cast<int32_t>(value->i64 >> 32);
    const auto index = static_cast<int32_t>(value->i64);
    const ObjectHooks& hooks = Object_Hooks();
    const char* kindName = hooks.refKindName ? hooks.refKindName(code) : nullptr;
    if (!kindName) kindName = "unknown";
    const char* assetName = nullptr;
    if ((code >> 24) == 0x01 && index >= 0 && hooks.assetName) assetName = hooks.assetName(index, code & 0xFFFFFF);
    char text[512];
    if (assetName) {
        // A name too long for the buffer is cut short by snprintf, which still terminates the
        // text.
        snprintf(text, sizeof text, "ref %s %s", kindName, assetName);
    } else {
        snprintf(text, sizeof text, "ref %s %d", kindName, index);
    }
    out.Append(text);
}

void AppendValue(Output& out, const RValue* value)
{
    switch (RValue_GetKind(value)) {
    case RV_NUMBER:
        return AppendNumber(out, value->real);
    case RV_STRING:
        return AppendString(out, value);
    case RV_ARRAY:
        return AppendArray(out, value->arr);
    case RV_PTR: {
        if (!value->ptr) return out.Append("null");
        char text[32];
        snprintf(text, sizeof text, "%p", value->ptr);
        return out.Append(text);
    }
    case RV_UNDEFINED:
        return out.Append("undefined");
    case RV_OBJECT:
        if (!value->obj) return out.Append("null");
        return AppendObject(out, value->obj);
    case RV_INT32:
        return AppendInteger(out, value->i32);
    case RV_INT64:
        return AppendInteger(out, static_cast<long long>(value->i64));
    case RV_BOOL:
        // A NaN payload is not 0.0 either.
        return out.Append(value->real != 0.0 || std::isnan(value->real) ? "1" : "0", 1);
    case RV_REF:
        return AppendReference(out, value);
    case RV_UNSET:
        Error_Raise("STRING argument is unset");
        return;
    default:  // vec3, vec4, vec44, accessor, null, iterator
        return;
    }
}

}  // namespace

// The write position must lie inside the allocation at start, which must come from MemoryManager
// because Append may reallocate it; pointers the caller took into the old text are then stale. A
// nested call from a toString has its own output but shares the depth and visited set.
void RValue_ToText(char*& writePos, char*& start, int32_t& capacity, const RValue* value)
{
    Output out{writePos, start, capacity};
    AppendValue(out, value);
}
