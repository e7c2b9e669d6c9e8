/*
 * Turns JSON descriptions of effects into EffectInfo records and keeps them in one map keyed by
 * effect name. FEDS_Load fills the map from the game file. EffectInfo_Get answers from the map
 * and, on a miss, builds a record from the global variable's text or from the name alone, then
 * stores it. Both JSON routes pass through EffectInfo_Parse, which reads the description and then
 * its parameters one by one. The map owns the records, so a pointer handed out lasts until its
 * name is inserted again or the map is emptied.
 */
#include "effects/EffectInfo.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "startup/WadFile.h"
#include "stdlib/Json.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The parsed description value, released however reading ends.
struct ParsedValue {
    RValue value{};
    ~ParsedValue() { RValue_Free(&value); }
};

bool IsStruct(const RValue* v) { return v && RValue_GetKind(v) == RV_OBJECT && v->obj; }
// Doubles as a type test: a null pointer or a value of another kind gives null, which callers
// treat as "no list".
const ScriptArray* ArrayOf(const RValue* v) { return v && RValue_GetKind(v) == RV_ARRAY ? v->arr : nullptr; }

// A struct member; null when absent or unset.
const RValue* Member(CScriptObject* object, const char* name)
{
    const RValue* v = object->FindVariableByName(name);
    return v && RValue_GetKind(v) != RV_UNSET ? v : nullptr;
}

// A missing value gives empty text, and a string gives its own characters. Anything else is
// formatted into a heap buffer; start, end and capacity all go to RValue_ToText, so the text is
// read and freed through start as it stands after the call.
std::string ValueText(const RValue* v)
{
    if (!v) return {};
    if (RValue_GetKind(v) == RV_STRING) return v->str && v->str->text ? v->str->text : "";
    int32_t capacity = 64;
    char* start = static_cast<char*>(MemoryManager::AllocOrRaise(static_cast<size_t>(capacity), __FILE__, __LINE__, false));
    if (!start) return {};
    start[0] = '\0';
    char* end = start;
    RValue_ToText(end, start, capacity, v);
    std::string text = start;
    MemoryManager::Free(start);
    return text;
}

std::string MemberText(CScriptObject* object, const char* name) { return ValueText(Member(object, name)); }

void Malformed(const EffectInfo& info) { g_OutputConsole.Output("Malformed parameter in filter/effect %s\n", info.name.c_str()); }

// An unknown type text changes nothing: the type stays EFFECT_PARAM_NONE and the element size 0,
// which ReadParameter takes as the sign that there are no values to read.
void SetType(EffectParameter& p, const std::string& type)
{
    static const struct {
        const char* text;
        EffectParamType type;
        int32_t bytes;
    } kTypes[] = {{"float", EFFECT_PARAM_FLOAT, 4}, {"int", EFFECT_PARAM_INT, 4},
                  {"bool", EFFECT_PARAM_BOOL, 1}, {"sampler", EFFECT_PARAM_SAMPLER, 8}};
    for (const auto& t : kTypes)
        if (type == t.text) {
            p.type = t.type;
            p.elementSize = t.bytes;
        }
}

// Stores value i of a buffer converted by the parameter's type; a bool or
// sampler limit stays zero (`numericOnly`).
void StoreValue(EffectParameter& p, std::vector<uint8_t>& buffer, int32_t i, const RValue* v, bool numericOnly)
{
    // A sampler's values are sprite names, so they go to samplerDefaults and the byte buffer keeps
    // its zeros. ReadValues must have sized samplerDefaults before this runs.
    if (p.type == EFFECT_PARAM_SAMPLER) {
        if (!numericOnly) p.samplerDefaults[static_cast<size_t>(i)] = ValueText(v);
        return;
    }
    uint8_t* at = buffer.data() + static_cast<size_t>(i) * static_cast<size_t>(p.elementSize);
    if (p.type == EFFECT_PARAM_FLOAT) {
        const float f = static_cast<float>(RValue_NumberOrZero(v));
        // The buffer is plain bytes, so the value is copied in with memcpy rather than written
        // through a float pointer, which would break aliasing rules.
        memcpy(at, &f, sizeof f);
    } else if (p.type == EFFECT_PARAM_INT) {
        const int32_t n = RValue_Int32OrZero(v);
        memcpy(at, &n, sizeof n);
    } else if (p.type == EFFECT_PARAM_BOOL && !numericOnly) {
        *at = RValue_NumberOrZero(v) > 0.5 ? 1 : 0;
    }
}

// A value buffer from an array (its first values) or, for a scalar, from a
// single value; untouched when neither applies.
void ReadValues(EffectParameter& p, std::vector<uint8_t>& buffer, const RValue* list, const RValue* single,
                bool numericOnly)
{
    const ScriptArray* array = ArrayOf(list);
    // Only one element with an array size of 0 counts as a scalar. With an array size of 1, a bare
    // number is ignored and the buffer stays as it was.
    const bool scalar = p.elements == 1 && p.arraySize == 0;
    if (!array && !(scalar && single)) return;
    const int32_t count = array ? p.ValueCount() : 1;
    // The buffer has its full size whatever the list's length. Four float elements with an array
    // size of 2 give 8 values in 32 bytes; a list of 3 fills the first 12 bytes and the rest stay
    // zero, while items past the eighth are ignored.
    buffer.assign(static_cast<size_t>(count) * static_cast<size_t>(p.elementSize), 0);
    if (p.type == EFFECT_PARAM_SAMPLER && !numericOnly) p.samplerDefaults.assign(static_cast<size_t>(count), {});
    if (!array) return StoreValue(p, buffer, 0, single, numericOnly);
    for (int32_t i = 0; i < std::min(count, array->length); ++i) StoreValue(p, buffer, i, &array->items[i], numericOnly);
}

void ReadDefaults(EffectParameter& p, CScriptObject* item)
{
    const RValue* defaults = Member(item, "defaults");
    const RValue* def = Member(item, "default");
    // An array in "defaults" wins; otherwise "default" may itself be the array. For a scalar the
    // preference turns round: "default" is used first, and "defaults" only when the other is
    // absent.
    const RValue* list = ArrayOf(defaults) ? defaults : def;
    ReadValues(p, p.defaults, list, def ? def : defaults, false);
    // A sampler keeps its names, not their pointer bytes.
    if (p.type == EFFECT_PARAM_SAMPLER) p.defaults.clear();
}

// Splits the text at each bar, so "repeat|filter" sets both flags. Tokens must match exactly:
// spaces are not trimmed and unknown tokens are passed over. Empty text yields one empty token,
// which matches nothing.
void ReadOptions(EffectParameter& p, const std::string& options)
{
    size_t from = 0;
    for (;;) {
        const size_t bar = options.find('|', from);
        const std::string token = options.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        p.repeat |= token == "repeat";
        p.filter |= token == "filter";
        if (bar == std::string::npos) return;
        from = bar + 1;
    }
}

// False when the parameter's size is negative or larger than any uniform.
bool ReadParameter(EffectParameter& p, CScriptObject* item)
{
    p.name = MemberText(item, "name");
    p.displayName = MemberText(item, "displayname");
    if (const RValue* period = Member(item, "convertValueToTimeModulated")) p.period = static_cast<float>(RValue_NumberOrZero(period));
    SetType(p, MemberText(item, "type"));
    if (const RValue* v = Member(item, "elements")) p.elements = RValue_Int32OrZero(v);
    if (const RValue* v = Member(item, "arraysize")) p.arraySize = RValue_Int32OrZero(v);
    // Multiplied in 64 bits, because 65536 elements by 65536 entries would overflow 32 bits but
    // here gives 4294967296 and is refused. The check has to precede the value reading, since
    // ValueCount multiplies in 32 bits and the buffers are allocated from its result.
    const int64_t values = static_cast<int64_t>(p.elements) * std::max<int64_t>(p.arraySize, 1);
    if (p.elements < 0 || p.arraySize < 0 || values > kEffectMaxParameterValues) return false;
    // A parameter of unknown type is still kept, with its name and sizes but with no value
    // buffers.
    if (p.elementSize == 0) return true;
    ReadDefaults(p, item);
    ReadValues(p, p.min, Member(item, "min"), Member(item, "min"), true);
    ReadValues(p, p.max, Member(item, "max"), Member(item, "max"), true);
    if (p.type == EFFECT_PARAM_SAMPLER) ReadOptions(p, MemberText(item, "options"));
    return true;
}

void ReadParameters(EffectInfo& info, CScriptObject* description)
{
    const ScriptArray* items = ArrayOf(Member(description, "parameters"));
    if (!items) return;
    for (int32_t i = 0; i < items->length; ++i) {
        const RValue* item = &items->items[i];
        EffectParameter p;
        // A bad item is reported and skipped, so the parameters around it survive in their order.
        // IsStruct comes first because ReadParameter needs a real object.
        if (!IsStruct(item) || !ReadParameter(p, item->obj)) {
            Malformed(info);
            continue;
        }
        info.parameters.push_back(std::move(p));
    }
}

void ReadDescription(EffectInfo& info, CScriptObject* description)
{
    // The name is read first because the shader's name is built from it and Malformed prints it.
    info.name = MemberText(description, "name");
    info.displayName = MemberText(description, "displayname");
    const std::string type = MemberText(description, "type");
    info.kind = type == "filter" ? EFFECT_KIND_FILTER : type == "effect" ? EFFECT_KIND_EFFECT : EFFECT_KIND_NONE;
    // Only the "effect" type reads "scriptname". A filter called "blur" gets the target
    // "blur_shader", and so does a description whose type is neither; its kind then stays
    // EFFECT_KIND_NONE.
    info.targetName = info.kind == EFFECT_KIND_EFFECT ? MemberText(description, "scriptname") : info.name + "_shader";
    ReadParameters(info, description);
}

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// The description made from the name alone.
EffectInfo* DefaultInfo(const char* name)
{
    auto* info = new EffectInfo;
    info->name = info->displayName = name;
    // A name without either effect prefix is taken for a filter. "_effect_rain" becomes an effect
    // built by the script "_effect_rain", while "_filter_blur" becomes a filter using
    // "_filter_blur_shader". The record has no parameters.
    const bool effect = StartsWith(name, "effect_") || StartsWith(name, "_effect_");
    info->kind = effect ? EFFECT_KIND_EFFECT : EFFECT_KIND_FILTER;
    info->targetName = effect ? std::string(name) : std::string(name) + "_shader";
    return info;
}

// The text of the global "<name>_info" variable, when the game has one.
bool GlobalInfoText(const char* name, std::string* text)
{
    const std::string variable = std::string(name) + "_info";
    CScriptObject* global = Object_GetGlobal();
    // The variable name must be known to the program before the global object is searched for it.
    // On each false return the caller's text is left alone.
    if (!global || !UserVariable_FindByName(variable.c_str())) return false;
    const RValue* cell = Member(global, variable.c_str());
    if (!cell) return false;
    *text = ValueText(cell);
    return true;
}

// Key and record come from different allocators: the key from MemoryManager::StrDup, the record
// from new. Each must go back the same way.
void ReleaseEntry(const char** key, EffectInfo** info)
{
    MemoryManager::Free(const_cast<char*>(*key));
    delete *info;
    *key = nullptr;
    *info = nullptr;
}

}  // namespace

bool EffectInfo_Parse(EffectInfo* info, const char* text)
{
    ParsedValue parsed;
    std::string error;
    if (!text || !JSON_Parse(&parsed.value, text, &error)) return false;
    // JSON that parses but is not a struct, such as "[1]", still counts as success and leaves the
    // record at its initial values.
    if (IsStruct(&parsed.value)) ReadDescription(*info, parsed.value.obj);
    return true;
}

void EffectInfo::ParseJSON(const char* text)
{
    if (!EffectInfo_Parse(this, text)) Error_Raise("JSON parse error");
}

int32_t EffectInfoMapOps::Hash(const char* key)
{
    // The mask clears the sign bit, and a result of 0 becomes 1 because 0 marks an empty slot. A
    // raw hash of 0x80000000 is therefore stored as 1.
    const uint32_t h = Hash_MurmurString(key) & 0x7FFFFFFFu;
    return static_cast<int32_t>(h ? h : 1u);
}

bool EffectInfoMapOps::Same(const Entry& e, const char* key, int32_t) { return strcmp(e.key, key) == 0; }

EffectInfoMap::EffectInfoMap() : RobinHoodTable(8) { release = ReleaseEntry; }

EffectInfoMap::~EffectInfoMap() { Empty(); }

// Takes ownership of the record but not of the name, so callers may pass a temporary string.
// Pointers to a record replaced here must not be used afterwards.
void EffectInfoMap::Insert(const char* name, EffectInfo* info)
{
    RobinHoodTable::Insert(MemoryManager::StrDup(name), info);
}

void EffectInfoMap::Empty()
{
    // Slots are walked by capacity, and those with hash 0 hold nothing to release. This comes
    // before Free, which gives up the slots the walk reads.
    if (Entry* e = Entries())
        for (int32_t i = 0; i < Capacity(); ++i)
            if (e[i].hash != 0) ReleaseEntry(&e[i].key, &e[i].value);
    Free();
}

EffectInfoMap& EffectInfo_Map()
{
    // Never destroyed: it is emptied at exit while the memory pools live.
    static auto* map = new EffectInfoMap;
    return *map;
}

EffectInfo* EffectInfo_Get(const char* name)
{
    EffectInfoMap& map = EffectInfo_Map();
    // The first answer for a name is final while it stays stored. An "_info" variable set after
    // that is not looked at, even if the record was made from the name alone.
    if (EffectInfo* stored = map.Get(name)) return stored;
    std::string text;
    EffectInfo* info = nullptr;
    if (GlobalInfoText(name, &text)) {
        g_OutputConsole.Output("Info string found for filter/effect \"%s\":\n%s\n", name, text.c_str());
        // The record has an owner while it is being parsed; release hands it over only once
        // ParseJSON has returned.
        auto parsed = std::make_unique<EffectInfo>();
        parsed->ParseJSON(text.c_str());
        info = parsed.release();
    } else {
        info = DefaultInfo(name);
    }
    map.Insert(name, info);
    return info;
}

bool FEDS_Load(const WadChunk& chunk)
{
    if (chunk.size < 8) return Wad_Fail("Damaged game file: FEDS is too short for its entry count\n");
    const uint32_t count = Wad_ReadU32(chunk.data + 4);
    // Dividing the space left avoids overflow in 4 * count. A 20-byte chunk has room for (20 - 8)
    // / 4 = 3 entries, so a count of 4 is refused.
    if ((chunk.size - 8) / 4 < count)
        return Wad_Fail("Damaged game file: FEDS lists %u entries, more than the chunk holds\n", count);
    const uint64_t start = chunk.offset + 8ull;
    for (uint32_t i = 0; i < count; ++i) {
        // Each table word is an offset from the start of the file image, leading to two more
        // offsets: the name and the description text. The tests below run in this order so that
        // neither unsigned subtraction can wrap.
        const uint64_t at = Wad_ReadU32(chunk.data + 8 + 4 * i);
        if (at < start || at - start > chunk.size || chunk.size - (at - start) < 8)
            return Wad_Fail("Damaged game file: FEDS entry %u lies outside the chunk\n", i);
        const uint8_t* entry = g_WadFile.image + at;
        bool nameOk = true, textOk = true;
        const char* name = Wad_Text(Wad_ReadU32(entry), &nameOk);
        const char* text = Wad_Text(Wad_ReadU32(entry + 4), &textOk);
        if (!nameOk || !name) return Wad_Fail("Damaged game file: the name of FEDS entry %u lies outside the file\n", i);
        if (!textOk || !text)
            return Wad_Fail("Damaged game file: the description of FEDS entry %u (%s) lies outside the file\n", i, name);
        auto info = std::make_unique<EffectInfo>();
        if (!EffectInfo_Parse(info.get(), text))
            return Wad_Fail("JSON parse error in the description of FEDS entry %u (%s)\n", i, name);
        // The key is the name stored beside the text, not the "name" inside the JSON. Entries
        // stored before a damaged one stay in the map when loading fails.
        EffectInfo_Map().Insert(name, info.release());
    }
    return true;
}
