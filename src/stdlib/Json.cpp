/*
 * Turns script values and ds_maps into json-c trees and JSON text, and builds values or ds_maps
 * from such trees. On the way out, nested values come back through JSON_FromRValue, which applies
 * the depth limit, the container lock and the filter before Convert picks a form by kind. On the
 * way in there are two separate builders: JSON_ToRValue makes arrays and structs and runs the
 * reviver, while ToDSValue makes lists and maps and does not. The built-ins hand filter, reviver
 * and string mode down through g_call, which a CallScope sets and restores around the conversion.
 * In a tree a null json_object stands for JSON null, so a null result is a value and not an error.
 */
#include "stdlib/Json.h"

#include "core/Error.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/ValueText.h"
#include "core/VariableMap.h"
#include "core/VariableNames.h"
#include "startup/GameHeader.h"
#include "stdlib/JsonReader.h"
#include "stdlib/ResourceTables.h"
#include "stdlib/StringBuiltins.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

#include <json-c/json.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

JsonContainerHooks g_hooks;

// The call-scoped settings of json_stringify and json_parse.
struct JsonCall {
    // Both pointers are lent from the built-in's argument array, so they are valid only while that
    // call runs.
    const RValue* filter = nullptr;
    const RValue* reviver = nullptr;
    // Set, it leaves tagged strings such as "@@nan$$" as text when values are read. The ds_map
    // builders do not look at it.
    bool keepStrings = false;
};
JsonCall g_call;
// Levels of JSON_FromRValue now active. It is global, so a filter that calls json_stringify goes
// on counting from the depth it was called at.
int32_t g_depth = 0;

// One built-in call's settings, the outer call's restored on every way out:
// a filter or reviver that raises must not stay behind for later calls.
class CallScope {
public:
    explicit CallScope(const JsonCall& call) : m_outer(g_call) { g_call = call; }
    ~CallScope() { g_call = m_outer; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    JsonCall m_outer;
};

// A json-c value put when the scope ends, so that a script error raised
// while a tree is built or read frees it.
struct JsonPut {
    void operator()(json_object* json) const { json_object_put(json); }
};
using JsonTree = std::unique_ptr<json_object, JsonPut>;

// Counts by scope, so that the early returns in the conversion cannot leave the depth too high.
struct DepthScope {
    DepthScope() { ++g_depth; }
    ~DepthScope() { --g_depth; }
};

// The visited set of the text conversion guards cycles.
struct VisitScope {
    const void* p;
    bool ok;
    // A null pointer and a container already being converted both give ok == false, and the
    // callers answer both with null. The entry lasts only for the scope: an array met twice side
    // by side is written twice, and only one that contains itself is cut.
    explicit VisitScope(const void* pointer) : p(pointer), ok(pointer && !VisitedSet_Contains(pointer))
    {
        if (ok) VisitedSet_Insert(p);
    }
    ~VisitScope()
    {
        // A refused scope must not remove the entry, which belongs to the enclosing scope that is
        // still converting this container.
        if (ok) VisitedSet_Remove(p);
    }
};

// Taken again at each nesting level on the same thread, so the lock hook has to allow nested
// locking, with one unlock for each lock.
struct ContainerLock {
    ContainerLock() { if (g_hooks.lock) g_hooks.lock(); }
    ~ContainerLock() { if (g_hooks.unlock) g_hooks.unlock(); }
};

// function(name, value) into result. The name is released however the call
// ends; the value is lent.
void CallWithName(const RValue* function, const char* name, const RValue* value, RValue* result)
{
    struct Args {
        RValue v[2];
        ~Args() { RValue_Free(&v[0]); }
    } args{{{{0.0}, 0, RV_UNDEFINED}, *value}};
    RValue_InitString(&args.v[0], name);
    ScriptFunction_InvokeIfCallable(nullptr, result, function, 2, args.v);
}

json_object* Tagged(const char* text) { return json_object_new_string(text); }

json_object* FromNumber(double d)
{
    if (std::isnan(d)) return Tagged("@@nan$$");
    if (std::isinf(d)) return Tagged(d > 0 ? "@@infinity$$" : "@@-infinity$$");
    return json_object_new_double(d);
}

// Small values become JSON ints, larger ones that a double holds exactly become reals, and the
// rest a hex marker. 4294967296 is written as a real; 9007199254740993 would round to
// 9007199254740992, so it becomes "@i64@20000000000001$i64$". Only the marker form is sure to come
// back as an int64.
json_object* FromInt64(int64_t v)
{
    if (v >= -2147483647 && v <= 2147483646) return json_object_new_int(int32_t(v));
    const double d = double(v);
    // The range test must come before the cast back, which is undefined for a double outside
    // int64. The largest int64 rounds up to 2^63 as a double, fails the "<" and so takes the
    // marker.
    if (d >= -9.2233720368547758e18 && d < 9.2233720368547758e18 && int64_t(d) == v) return json_object_new_double(d);
    char text[40];
    // Negative values are written as their 64-bit two's complement: -1 gives sixteen f digits,
    // which Int64Marker reads back to the same bits.
    snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
    return Tagged(text);
}

const char* AssetNameOf(int32_t code, int32_t index)
{
    const ObjectHooks& hooks = Object_Hooks();
    return hooks.assetName && index >= 0 ? hooks.assetName(index, RefKind_AssetKind(code)) : nullptr;
}

// Assets are written by name and other kinds by index, in the form ParseReference reads. An asset
// without a name gets the target -1.
json_object* FromReference(int64_t handle)
{
    const int32_t code = RefKind_CodeOf(handle);
    const int32_t index = RefKind_IndexOf(handle);
    const char* kind = RefKind_GetName(code);
    std::string target;
    if (RefKind_Family(code) == REFFAMILY_ASSET) {
        const char* name = AssetNameOf(code, index);
        target = name ? name : "-1";
    } else {
        target = std::to_string(index);
    }
    return Tagged(("@ref " + std::string(kind ? kind : "unknown") + "(" + target + ")").c_str());
}

// An element or member as its reader sees it: an accessor (the members of
// the engine's structs) through its getter, never the accessor's own record.
json_object* FromCell(const char* name, const RValue* cell, CScriptObject* reader, int32_t index)
{
    // Plain cells convert in place. Only accessors need a temporary, which owns what the getter
    // returned until the tree has been built from it.
    if (!RValue_IsNativeProperty(cell)) return JSON_FromRValue(name, cell);
    ScopedRValue value;
    NativeProperty_Read(&value.v, cell->obj, reader, index);
    return JSON_FromRValue(name, &value.v);
}

json_object* FromArray(ScriptArray* array)
{
    VisitScope visit(array);
    if (!visit.ok) return nullptr;
    JsonTree out(json_object_new_array());
    char name[16];
    // Items and length are read anew on each pass because a filter or getter can run script code
    // that changes the array meanwhile.
    for (int32_t i = 0; array->items && i < array->length; ++i) {
        snprintf(name, sizeof name, "%d", i);
        json_object_array_add(out.get(), FromCell(name, &array->items[i], nullptr, i));
    }
    return out.release();
}

// Methods are left out as struct members. As array elements they are not tested for, and convert
// like other objects.
bool IsMethodObject(const RValue* v)
{
    return RValue_GetKind(v) == RV_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_METHOD;
}

void AddMember(json_object* out, std::set<int32_t>& seen, int32_t id, const RValue* cell, CScriptObject* object)
{
    // These tests come before the id is marked as seen, so an unset or method cell on a struct
    // does not hide a prototype's usable member of the same id.
    if (!cell || RValue_GetKind(cell) == RV_UNSET || IsMethodObject(cell) || id == 99999) return;
    if (!seen.insert(id).second) return;
    const char* name = Variable_GetName(id);
    if (!name) return;
    json_object_object_add(out, name, FromCell(name, cell, object, kNoIndex));
}

// Walks from the struct up its prototypes, and the first cell found for an id wins: x = 1 over a
// prototype with x = 2 and y = 3 gives x 1 and y 3. Accessors found on a prototype are still read
// for the struct the walk began with.
json_object* FromStruct(CScriptObject* object)
{
    VisitScope visit(object);
    if (!visit.ok) return nullptr;
    JsonTree out(json_object_new_object());
    std::set<int32_t> seen;
    for (CScriptObject* o = object; o; o = o->m_prototype) {
        // In the fixed slots the position is itself the variable id; in the variable map the id is
        // the entry's key.
        for (int32_t id = 0; o->m_fixedSlots && id < o->m_slotCount; ++id) {
            AddMember(out.get(), seen, id, &o->m_fixedSlots[id], object);
        }
        const VariableMap* map = o->m_variables;
        if (!map || !map->Entries()) continue;
        for (int32_t i = 0; i < map->Capacity(); ++i) {
            const VariableMapEntry& e = map->Entries()[i];
            // Entries with hash 0 are unused places in the table. Members come out in table order,
            // which need not be the order they were set in.
            if (e.hash != 0) AddMember(out.get(), seen, e.key, e.value, object);
        }
    }
    return out.release();
}

// JSON member names are text, so other keys are converted first. Two keys with the same text end
// as one member, holding the value visited last.
void AddMapEntry(const RValue* key, const RValue* value, void* context)
{
    auto* out = static_cast<json_object*>(context);
    std::string name;
    if (RValue_GetKind(key) == RV_STRING && key->str && key->str->text) {
        name = key->str->text;
    } else {
        char buffer[64];
        char* start = buffer;
        char* at = buffer;
        int32_t capacity = sizeof buffer;
        // On return the text runs from start to at. The call may move start to a heap buffer when
        // the local one is too small, hence the free below only when start has changed.
        RValue_ToText(at, start, capacity, key);
        name.assign(start, size_t(at - start));
        if (start != buffer) Mem_Free(start);
    }
    json_object_object_add(out, name.c_str(), JSON_FromRValue(name.c_str(), value));
}

json_object* FromMapIndex(int32_t index)
{
    const void* map = g_hooks.findMap ? g_hooks.findMap(index) : nullptr;
    VisitScope visit(map);
    if (!visit.ok || !g_hooks.forEachMapEntry) return nullptr;
    JsonTree out(json_object_new_object());
    g_hooks.forEachMapEntry(map, AddMapEntry, out.get());
    return out.release();
}

void AddListEntry(const RValue* value, void* context)
{
    auto* out = static_cast<json_object*>(context);
    char name[16];
    // The length before the add is the index this entry is about to get, so the filter sees list
    // positions as names, like those of an array.
    snprintf(name, sizeof name, "%d", int(json_object_array_length(out)));
    json_object_array_add(out, JSON_FromRValue(name, value));
}

json_object* FromListIndex(int32_t index)
{
    const void* list = g_hooks.findList ? g_hooks.findList(index) : nullptr;
    VisitScope visit(list);
    if (!visit.ok || !g_hooks.forEachListEntry) return nullptr;
    JsonTree out(json_object_new_array());
    g_hooks.forEachListEntry(list, AddListEntry, out.get());
    return out.release();
}

// The whole text: a string may hold zero bytes.
json_object* FromText(const ScriptString* s)
{
    if (!s || !s->text) return json_object_new_string("");
    // A negative length means it is not known, and the text is then measured up to its zero byte.
    const size_t n = s->length >= 0 ? size_t(s->length) : strlen(s->text);
    return json_object_new_string_len(s->text, int(n));
}

// The marks are tested before the kind, because a nested map or list is held as a number with an
// extra bit in its kind word and would otherwise be written as its bare index. Kinds without a
// case, undefined among them, become null.
json_object* Convert(const RValue* v)
{
    if (g_hooks.mapMark && (v->kind & g_hooks.mapMark)) return FromMapIndex(QZGI32(v, 0));
    if (g_hooks.listMark && (v->kind & g_hooks.listMark)) return FromListIndex(QZGI32(v, 0));
    switch (RValue_GetKind(v)) {
    case RV_NUMBER: return FromNumber(v->real);
    case RV_STRING: return FromText(v->str);
    case RV_ARRAY: return v->arr ? FromArray(v->arr) : nullptr;
    case RV_PTR: {
        if (!v->ptr) return nullptr;
        char text[32];
        snprintf(text, sizeof text, "%p", v->ptr);
        return json_object_new_string(text);
    }
    case RV_OBJECT: return v->obj ? FromStruct(v->obj) : nullptr;
    case RV_INT32: return json_object_new_int(v->i32);
    case RV_INT64: return FromInt64(v->i64);
    case RV_BOOL: return json_object_new_boolean(v->real != 0.0);
    case RV_REF: return FromReference(v->i64);
    default: return nullptr;
    }
}

}  // namespace

JsonContainerHooks& JSON_ContainerHooks() { return g_hooks; }

// The filter runs before conversion, so the members that are converted next are those of the value
// it returned; the outermost value gets the name "". The caller owns the returned tree.
json_object* JSON_FromRValue(const char* name, const RValue* value)
{
    // Deep data ends in null rather than in a native stack overflow.
    if (g_depth >= kJsonMaxDepth) return nullptr;
    DepthScope depth;
    ContainerLock lock;
    // The filtered value has to live until Convert returns, since the tree is built by reading it.
    if (g_call.filter && JS_IsCallable(g_call.filter)) {
        ScopedRValue filtered;
        CallWithName(g_call.filter, name ? name : "", value, &filtered.v);
        return Convert(&filtered.v);
    }
    return Convert(value);
}

// The top map does not pass through JSON_FromRValue, so a filter in force sees its entries but not
// the map itself.
json_object* JSON_FromDSMap(int32_t index)
{
    ContainerLock lock;
    return FromMapIndex(index);
}

std::string JSON_EncodeDSMap(int32_t index, bool pretty)
{
    const JsonTree json(JSON_FromDSMap(index));
    if (!json) return "{ }";
    // The text belongs to the tree, so it is copied into the returned string before the tree is
    // put.
    return json_object_to_json_string_ext(json.get(), pretty ? JSON_C_TO_STRING_PRETTY : JSON_C_TO_STRING_PLAIN);
}

namespace {

void SetReal(RValue* out, double d)
{
    RValue_Free(out);
    out->real = d;
    out->flags = 0;
    out->kind = RV_NUMBER;
}

void SetInt64(RValue* out, int64_t v)
{
    RValue_Free(out);
    out->i64 = v;
    out->flags = 0;
    out->kind = RV_INT64;
}

// Expects text that starts with "@ref ", which is why the kind begins at offset 5 and the first
// "(" cannot lie before it. Without a "(" or with an unknown kind the result is undefined; a
// missing ")" takes the rest as the target.
void ParseReference(RValue* out, const char* text)
{
    const char* open = strchr(text, '(');
    RValue_Free(out);
    out->kind = RV_UNDEFINED;
    if (!open) return;
    const std::string kind(text + 5, size_t(open - text - 5));
    const char* close = strchr(open, ')');
    const std::string target(open + 1, close ? size_t(close - open - 1) : strlen(open + 1));
    const int32_t code = RefKind_FromName(kind.c_str());
    const int32_t family = RefKind_Family(code);
    int32_t index = -1;
    if (code <= 0 || (family != REFFAMILY_ASSET && family != REFFAMILY_DS && family != REFFAMILY_RUNTIME &&
                      family != REFFAMILY_SYSTEM))
        return;
    // Tries each index up to the table's allocated size until a valid asset has this name, so the
    // cost grows with the table for each reference read. A name not found still gives a reference,
    // with index -1.
    if (family == REFFAMILY_ASSET) {
        const ResourceCounts counts = Resource_Counts(ResourceTableId(RESOURCE_ASSET_FIRST + RefKind_AssetKind(code)));
        for (int32_t i = 0; i < counts.allocated && index < 0; ++i) {
            const char* name = AssetNameOf(code, i);
            if (name && target == name && Reference_IsValid(code, i)) index = i;
        }
    } else {
        const int32_t i = int32_t(strtol(target.c_str(), nullptr, 10));
        // An index that is no longer live is replaced: -4 for an instance, -1 for the other kinds.
        index = Reference_IsValid(code, i) ? i : (code == REFKIND_INSTANCE ? -4 : -1);
    }
    out->i64 = RefKind_MakeHandle(code, index);
    out->flags = 0;
    out->kind = RV_REF;
}

// The whole text, zero bytes included.
void SetTextBytes(RValue* out, std::string_view text)
{
    RValue_Free(out);
    Result_Text(*out, text.data(), text.size());
}

// The 64 bits of "@i64@<hex>$i64$"; false for any other text.
bool Int64Marker(std::string_view s, uint64_t* bits)
{
    constexpr std::string_view kHead = "@i64@", kTail = "$i64$";
    // The strict size test demands at least one digit between head and tail.
    if (s.size() <= kHead.size() + kTail.size() || !s.starts_with(kHead) || !s.ends_with(kTail)) return false;
    const char* first = s.data() + kHead.size();
    const char* last = s.data() + s.size() - kTail.size();
    // Digits alone are accepted, with no sign or 0x, and the whole middle must be used up:
    // "@i64@ff$i64$" gives 255, while "@i64@fg$i64$" or more than 64 bits fails and stays text.
    const std::from_chars_result r = std::from_chars(first, last, *bits, 16);
    return r.ec == std::errc() && r.ptr == last;
}

// Strings that do not begin with "@" skip the marker tests, and one that matches no marker is kept
// as it is.
void FromString(RValue* out, json_object* json, bool keep)
{
    const std::string_view s(json_object_get_string(json), size_t(json_object_get_string_len(json)));
    uint64_t bits = 0;
    if (keep || !s.starts_with('@')) return SetTextBytes(out, s);
    if (s.starts_with("@ref ")) return ParseReference(out, std::string(s).c_str());
    if (Int64Marker(s, &bits)) return SetInt64(out, int64_t(bits));
    if (s == "@@nan$$") return SetReal(out, std::nan(""));
    if (s == "@@infinity$$") return SetReal(out, INFINITY);
    if (s == "@@-infinity$$") return SetReal(out, -INFINITY);
    SetTextBytes(out, s);
}

// JSON integers become reals unless they lie outside -2147483647 to 2147483647: 5 gives a real,
// 2147483648 an int64.
void FromInt(RValue* out, int64_t v)
{
    if (v > 2147483647 || v < -2147483647) return SetInt64(out, v);
    SetReal(out, double(v));
}

// Replaces the finished value with the reviver's answer. A member for which it returns undefined
// stays in its container, holding undefined.
void Revive(RValue* out, const char* name)
{
    if (!g_call.reviver || !JS_IsCallable(g_call.reviver)) return;
    ScopedRValue revived;
    CallWithName(g_call.reviver, name, out, &revived.v);
    RValue_Free(out);
    *out = revived.v;
    // The value now belongs to out; clearing the temporary keeps its destructor from releasing the
    // same value again.
    RValue_SetUndefined(&revived.v);
}

void ToArray(RValue* out, json_object* json)
{
    const int32_t n = int32_t(json_object_array_length(json));
    std::vector<ScopedRValue> items(static_cast<size_t>(n));
    char name[16] = "";
    // Elements are converted from last to first, so the reviver sees the highest index first; the
    // pushes below restore the order. Until then the vector owns the elements.
    for (int32_t i = n - 1; i >= 0; --i) {
        if (g_call.reviver) snprintf(name, sizeof name, "%d", i);  // only the reviver sees it
        JSON_ToRValue(&items[size_t(i)].v, name, json_object_array_get_idx(json, size_t(i)));
        json_object_array_put_idx(json, size_t(i), nullptr);  // converted: its memory goes back now
    }
    ScriptArray* array = Array_Create();
    if (array) array->Reserve(n);
    for (ScopedRValue& item : items) array->Push(&item.v);
    RValue_Free(out);
    out->arr = array;
    out->flags = 0;
    out->kind = RV_ARRAY;
}

void ToStruct(RValue* out, json_object* json)
{
    CScriptObject* object = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(object);
    object->m_className = "___struct___";
    RValue_Free(out);
    // The struct is attached to out before its members are converted, so it already has an owner
    // while a reviver runs.
    RValue_SetObject(out, object);
    json_object_object_foreach(json, key, member)
    {
        ScopedRValue value;
        JSON_ToRValue(&value.v, key, member);
        Object_SetProperty(object, &value.v, key);
        // The loop macro has fetched the next entry already, so the current one may go. The key is
        // freed with it, which makes this its last possible use.
        json_object_object_del(json, key);  // converted: its memory goes back now
    }
}

}  // namespace

// Uses up the tree as it goes. The reviver comes last, after the case has built the children, so
// containers are revived after their contents and the root at the end. A null json counts as JSON
// null and gives undefined.
void JSON_ToRValue(RValue* out, const char* name, json_object* json)
{
    RValue_Free(out);
    out->kind = RV_UNDEFINED;
    switch (json_object_get_type(json)) {
    case json_type_null: break;
    case json_type_boolean:
        out->real = json_object_get_boolean(json) ? 1.0 : 0.0;
        out->flags = 0;
        out->kind = RV_BOOL;
        break;
    case json_type_double: SetReal(out, json_object_get_double(json)); break;
    case json_type_int: FromInt(out, json_object_get_int64(json)); break;
    case json_type_string: FromString(out, json, g_call.keepStrings); break;
    case json_type_object: ToStruct(out, json); break;
    case json_type_array: ToArray(out, json); break;
    }
    Revive(out, name);
}

// A null text counts as success with an undefined result.
bool JSON_Parse(RValue* result, const char* text, std::string* error)
{
    RValue_Free(result);
    result->kind = RV_UNDEFINED;
    if (!text) return true;
    const JsonRead read = JSON_ReadText(text, strlen(text));
    // Takes ownership of the tree at once, so the failure returns below free it as well.
    const JsonTree json(read.tree);
    if (!read.ok) {
        *error = read.error;
        return false;
    }
    const bool checkTrailing = !g_GameOptions.jsonAllowTrailing;
    if (checkTrailing && read.trailing) {
        *error = "extra characters at the end of JSON";
        return false;
    }
    // A text that is just null has no tree, so the result stays undefined and the reviver is not
    // called; a null inside a container does reach it.
    if (json) JSON_ToRValue(result, "", json.get());
    return true;
}

namespace {

void ToDSValue(RValue* out, json_object* json);

void FillMap(void* map, json_object* json)
{
    json_object_object_foreach(json, key, member)
    {
        ScopedRValue value;
        ToDSValue(&value.v, member);
        // The value is released at the end of each pass, so the map must take its own hold on
        // whatever it keeps.
        g_hooks.mapAdd(map, key, &value.v);
        json_object_object_del(json, key);  // converted: its memory goes back now
    }
}

int32_t ToDSList(json_object* json)
{
    void* list = g_hooks.newList();
    const size_t n = json_object_array_length(json);
    for (size_t i = 0; i < n; ++i) {
        ScopedRValue value;
        ToDSValue(&value.v, json_object_array_get_idx(json, i));
        g_hooks.listAdd(list, &value.v);
        json_object_array_put_idx(json, i, nullptr);  // converted: its memory goes back now
    }
    // Stored only once filled, so nested containers get their slots before the one that holds
    // them.
    return g_hooks.storeList(list);
}

// Differs from JSON_ToRValue in that booleans become the reals 1 and 0, and markers are decoded
// whatever keepStrings says.
void ToDSValue(RValue* out, json_object* json)
{
    switch (json_object_get_type(json)) {
    case json_type_boolean: SetReal(out, json_object_get_boolean(json) ? 1.0 : 0.0); break;
    case json_type_double: SetReal(out, json_object_get_double(json)); break;
    case json_type_int: FromInt(out, json_object_get_int64(json)); break;
    case json_type_string: FromString(out, json, false); break;
    case json_type_object:
        SetReal(out, JSON_ToDSMap(json));
        // Added after SetReal, which overwrites the kind word. The mark is how Convert later knows
        // this number for a nested map.
        out->kind |= g_hooks.mapMark;
        break;
    case json_type_array:
        SetReal(out, ToDSList(json));
        out->kind |= g_hooks.listMark;
        break;
    default: break;
    }
}

}  // namespace

// Returns the new map's index, or -1 when the hooks are not filled or the JSON is not an object.
// For {"a":{}} the inner map is stored first and the outer one after it.
int32_t JSON_ToDSMap(json_object* object)
{
    if (!g_hooks.newMap || json_object_get_type(object) != json_type_object) return -1;
    ContainerLock lock;
    void* map = g_hooks.newMap();
    FillMap(map, object);
    return g_hooks.storeMap(map);
}

namespace {

// The value of a text whatever follows it; null when it does not parse or
// is JSON null.
JsonTree ParseValue(const char* text)
{
    const JsonRead read = JSON_ReadText(text, strlen(text));
    return JsonTree(read.tree);
}

}  // namespace

int32_t JSON_ParseToDSMap(const char* text)
{
    const JsonTree json = ParseValue(text);
    return json ? JSON_ToDSMap(json.get()) : -1;
}

namespace {

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

void SetJsonText(RValue& result, const char* text) { RValue_InitString(&result, text); }

BUILTIN(F_JsonEncode)
{
    // Set first, so that an index with no live map returns "" rather than the "{ }" of
    // JSON_EncodeDSMap.
    SetJsonText(result, "");
    const int32_t index = QZGI32(args, 0);
    const bool pretty = argc > 1 && QZGB(args, 1);
    if (!g_hooks.findMap || !g_hooks.findMap(index)) return;
    RValue_SetString(&result, JSON_EncodeDSMap(index, pretty).c_str());
}

BUILTIN(F_JsonStringify)
{
    result.kind = RV_UNDEFINED;
    if (argc < 1) return Error_Raise("json_stringify expects a parameter");
    const bool pretty = argc > 1 && QZGB(args, 1);
    // Starts from the settings in force and replaces only the filter, which is dropped when no
    // third argument is given, so a nested call does not inherit the outer one's.
    JsonCall call = g_call;
    call.filter = argc > 2 ? &args[2] : nullptr;
    const CallScope scope(call);
    const JsonTree json(JSON_FromRValue(nullptr, &args[0]));
    if (!json) return SetJsonText(result, "null");
    SetJsonText(result, json_object_to_json_string_ext(json.get(), pretty ? JSON_C_TO_STRING_PRETTY : JSON_C_TO_STRING_PLAIN));
}

BUILTIN(F_JsonParse)
{
    result.kind = RV_UNDEFINED;
    if (argc < 1 || RValue_GetKind(&args[0]) != RV_STRING)
        return Error_Raise("json_parse : expects a string argument");
    JsonCall call = g_call;
    // An explicit undefined counts as no reviver, which lets a caller reach the third argument
    // without one.
    call.reviver = argc > 1 && RValue_GetKind(&args[1]) != RV_UNDEFINED ? &args[1] : nullptr;
    call.keepStrings = argc > 2 && QZGB(args, 2);
    std::string error;
    bool ok;
    {
        // The inner block ends this scope before the error is raised below, so the outer settings
        // are back in force by then.
        const CallScope scope(call);
        ok = JSON_Parse(&result, QZGS(args, 0), &error);
    }
    if (!ok) Error_Raise("JSON parse error : %s", error.c_str());
}

// The result is built from an object in each case: "[1,2]" gives a map whose "default" is a list,
// a number 5 gives "default" 5, and text that does not parse is kept whole under "default". JSON
// null also takes that last path and yields the string "null".
BUILTIN(F_JsonDecode)
{
    (void)argc;
    JsonTree wrapper;
    if (RValue_GetKind(&args[0]) == RV_STRING && args[0].str && args[0].str->text) {
        const char* text = args[0].str->text;
        JsonTree json = ParseValue(text);
        if (json_object_get_type(json.get()) == json_type_object) {
            wrapper = std::move(json);
        } else {
            wrapper.reset(json_object_new_object());
            // The add takes over the reference, so the value is released from its own holder
            // first; otherwise both would put it.
            json_object_object_add(wrapper.get(), "default", json ? json.release() : json_object_new_string(text));
        }
    } else {
        const double value = QZGR(args, 0);
        wrapper.reset(json_object_new_object());
        json_object_object_add(wrapper.get(), "default", json_object_new_double(value));
    }
    const int32_t index = JSON_ToDSMap(wrapper.get());
    result.i64 = RefKind_MakeHandle(REFKIND_DS_MAP, index);
    result.flags = 0;
    result.kind = RV_REF;
}

#undef BUILTIN

}  // namespace

// The functions added with -1 have optional arguments and test argc for them; json_decode takes
// exactly one and relies on that.
void InitJsonFunctions()
{
    Function_Add("json_encode", F_JsonEncode, -1);
    Function_Add("json_decode", F_JsonDecode, 1);
    Function_Add("json_stringify", F_JsonStringify, -1);
    Function_Add("json_parse", F_JsonParse, -1);
}
