/*
 * Finds, names and lists assets of every kind through one table of callbacks per kind. A name
 * lookup walks the kinds in a fixed order and asks either the table's own find or a name index
 * built on demand. Owners of tables report additions, removals and larger changes so that the
 * index stays in step. The loader's own kinds are filled in on first use, so public functions go
 * through Tables() before they read g_tables. The script functions at the end wrap these lookups
 * and pass assets around as references that carry kind and index.
 */
#include "startup/AssetRegistry.h"

#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "startup/Path.h"
#include "startup/Scripts.h"
#include "startup/Tags.h"
#include "startup/Tileset.h"
#include "startup/Timeline.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

AssetTable g_tables[ASSET_KIND_COUNT];
bool g_tablesReady = false;

// Indexed by kind, so the order must match the ASSET_ constants.
constexpr const char* kKindNames[ASSET_KIND_COUNT] = {
    "object", "sprite", "sound", "room", "path", "script", "font", "timeline",
    "shader", "sequence", "animation curve", "particle system", "unknown", "tile set",
};

// Tile sets come before paths: the first match wins across kinds.
constexpr int32_t kSearchOrder[] = {ASSET_OBJECT, ASSET_SPRITE,   ASSET_SOUND,     ASSET_TILESET,  ASSET_PATH,
                                    ASSET_FONT,   ASSET_TIMELINE, ASSET_SCRIPT,    ASSET_ROOM,     ASSET_SHADER,
                                    ASSET_SEQUENCE, ASSET_ANIMCURVE, ASSET_PARTICLE_SYSTEM};

// Without an exists callback, an index counts as present if it has a name.
bool Exists(const AssetTable& t, int32_t index)
{
    if (t.exists) return t.exists(index);
    return t.name && t.name(index);
}

// --- The name index ---------------------------------------------------------------------------
// Per kind, each name's first index in the table's search order; built on
// the first lookup after a change the owner reported, then kept by the
// owner's reports of single additions and removals.

struct NameHash {
    using is_transparent = void;
    // Together with is_transparent this lets a lookup hash the caller's text directly, without
    // building a std::string.
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameMap = std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>>;

struct NameIndex {
    NameMap first;
    bool built = false;
};

NameIndex g_index[ASSET_KIND_COUNT];

void Remember(const char* name, int32_t index, void* data)
{
    static_cast<NameMap*>(data)->emplace(name, index);  // an earlier asset of the name stays
}

// Walks the indices upward, and Remember keeps the first entry, so the lowest index wins for a
// repeated name. With a visit callback, the order of the visit decides instead.
void BuildIndex(int32_t kind)
{
    const AssetTable& t = g_tables[kind];
    NameMap& map = g_index[kind].first;
    map.clear();
    if (t.visit) {
        t.visit(Remember, &map);
    } else if (t.count && t.name) {
        const int32_t n = t.count();
        for (int32_t i = 0; i < n; ++i)
            if (const char* own = t.name(i)) Remember(own, i, &map);
    }
    g_index[kind].built = true;
}

int32_t IndexLookup(int32_t kind, const char* name)
{
    if (!g_index[kind].built) BuildIndex(kind);
    const NameMap& map = g_index[kind].first;
    if (map.empty()) return -1;  // kinds without assets cost no hashing
    const auto it = map.find(std::string_view(name));
    return it == map.end() ? -1 : it->second;
}

// Compares with the table's current name, so a missing or renamed asset gives false.
bool NameAt(const AssetTable& t, int32_t index, const char* name)
{
    const char* own = t.name ? t.name(index) : nullptr;
    return own && strcmp(own, name) == 0;
}

// Only hits are checked against the table. A miss is taken as it is, so an added asset must be
// reported or it stays unfound until the next rebuild.
int32_t FindIndexed(int32_t kind, const char* name)
{
    int32_t index = IndexLookup(kind, name);
    // A hit the table no longer agrees with means a change went unreported: rebuild once.
    if (index >= 0 && !NameAt(g_tables[kind], index, name)) {
        g_index[kind].built = false;
        index = IndexLookup(kind, name);
    }
    return index < 0 ? -1 : index;
}

// The index of a kind that a single change can update in place, or null
// (not built yet, or kept through `visit`, which is rebuilt instead).
NameIndex* UpdatableIndex(int32_t kind)
{
    if (kind < 0 || kind >= ASSET_KIND_COUNT || !g_index[kind].built) return nullptr;
    const AssetTable& t = g_tables[kind];
    if (t.visit || !t.count || !t.name) {
        // Such a kind cannot be updated entry by entry; marking it unbuilt makes the next lookup
        // build it anew.
        g_index[kind].built = false;
        return nullptr;
    }
    return &g_index[kind];
}

int32_t FindIn(int32_t kind, const char* name)
{
    const AssetTable& t = g_tables[kind];
    // A table may refuse while its subsystem is not available; the search then goes on as if the
    // kind had no such name.
    if (t.available && !t.available("Audio_Find")) return -1;
    return t.find ? t.find(name) : FindIndexed(kind, name);
}

void ListIndices(int32_t kind, std::vector<int32_t>* out)
{
    const AssetTable& t = g_tables[kind];
    if (t.available && !t.available("Audio_SoundList")) return;
    if (t.list) {
        t.list(out);
        return;
    }
    // The default listing goes upward and leaves out empty slots.
    const int32_t n = t.count ? t.count() : 0;
    for (int32_t i = 0; i < n; ++i)
        if (Exists(t, i)) out->push_back(i);
}

// Scripts first (short or full name), then the built-in functions, both as kind 5.
int32_t FindScript(const char* name)
{
    const int32_t script = Script_FindByShortName(name);
    if (script >= 0) return script;
    int32_t id;
    return Function_Find(name, &id) ? id : -1;
}

// Scripts use indices from 100000 up, built-in functions those below, so one number tells which of
// the two is meant.
const char* ScriptName(int32_t index)
{
    if (index >= 100000) return Script_IndexValid(index) ? Script_NameOf(index) : nullptr;
    if (index < 0 || index >= Function_Count()) return nullptr;
    return Function_GetEntry(index)->name;
}

void ListScripts(std::vector<int32_t>* out)
{
    // Lists scripts only; built-in functions can be found by name but are not listed.
    for (int32_t n = 0; n < Script_Count(); ++n) out->push_back(100000 + n);
}

// The kinds the loader keeps itself are always there.
void FillLoaderTables()
{
    // Writes to g_tables directly, because Tables() would call back into this function until the
    // ready flag is set.
    AssetTable& scripts = g_tables[ASSET_SCRIPT];
    scripts.count = Script_Count;
    scripts.name = ScriptName;
    scripts.find = FindScript;
    scripts.list = ListScripts;
    g_tables[ASSET_PATH] = Path_AssetTable();
    g_tables[ASSET_TIMELINE] = Timeline_AssetTable();
    g_tables[ASSET_TILESET] = Tileset_AssetTable();
    g_tablesReady = true;
}

AssetTable* Tables()
{
    if (!g_tablesReady) FillLoaderTables();
    return g_tables;
}

void Real(RValue& r, double d)
{
    r.kind = RV_NUMBER;
    r.flags = 0;
    r.real = d;
}

// A reference of the asset family: bit 24 of its high word set.
bool IsAssetFamilyRef(const RValue* v, uint32_t* high)
{
    // Accepts any reference and only hands out the high word; the callers test the family bit
    // themselves.
    if (RValue_GetKind(v) != RV_REF) return false;
    *high = static_cast<uint32_t>(static_cast<uint64_t>(v->i64) >> 32);
    return true;
}

void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The default answer, kept when the argument is a reference outside the asset family.
    Real(result, -1);
    uint32_t high;
    if (IsAssetFamilyRef(&args[0], &high)) {
        // For an asset reference the index is simply the low 32 bits, returned as a plain number.
        if (high & 0x01000000u) Real(result, static_cast<uint32_t>(args[0].i64));
        return;
    }
    Asset_GetIndexRef(QZGS(args, 0), &result);
}

void F_AssetGetType(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Real(result, -1);
    uint32_t high;
    if (IsAssetFamilyRef(&args[0], &high)) {
        // The low byte of the high word is the kind: 0x01000005 gives 5, a script.
        if (high & 0x01000000u) Real(result, high & 0xFF);
        return;
    }
    int32_t kind;
    if (Asset_FindByName(QZGS(args, 0), &kind) >= 0) Real(result, kind);
}

void F_AssetGetIds(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t kind = QZGI32(args, 0);
    std::vector<int32_t> indices;
    // A kind out of range adds nothing, so the script receives an empty array.
    Asset_ListIndices(kind, &indices);
    ScriptArray* array = Array_Create();
    for (int32_t index : indices) {
        RValue v{};
        Asset_SetRef(&v, kind, index);
        array->Push(&v);
    }
    result.arr = array;
    result.flags = 0;
    result.kind = RV_ARRAY;
}

}  // namespace

AssetTable* Asset_Table(int32_t kind)
{
    if (kind < 0 || kind >= ASSET_KIND_COUNT) return nullptr;
    // The caller gets a writable table, so the name index is dropped beforehand. Changes made
    // after a later lookup have to be reported separately.
    Asset_NamesChanged(kind);
    return &Tables()[kind];
}

void Asset_ResetTables()
{
    // Clears every kind, then restores the loader's own; the other owners have to fill their
    // tables again.
    for (AssetTable& t : g_tables) t = AssetTable();
    for (NameIndex& index : g_index) index = NameIndex();
    FillLoaderTables();
}

// Call this once the table already returns the new name, since the name is read from there.
void Asset_NameAdded(int32_t kind, int32_t index)
{
    NameIndex* ix = UpdatableIndex(kind);
    const char* name = ix ? g_tables[kind].name(index) : nullptr;
    if (!name) return;
    const auto [it, fresh] = ix->first.emplace(name, index);
    // Keeps the lowest index. If a name is known at 7, adding it at 3 moves the entry to 3, while
    // adding it at 9 changes nothing.
    if (!fresh && index < it->second) it->second = index;
}

// Call this while the table still returns the name at this index; otherwise there is nothing to
// look up and the entry stays.
void Asset_NameRemoved(int32_t kind, int32_t index)
{
    NameIndex* ix = UpdatableIndex(kind);
    const char* name = ix ? g_tables[kind].name(index) : nullptr;
    if (!name) return;
    const auto it = ix->first.find(std::string_view(name));
    // The index points to another asset of the same name, so this removal does not affect it.
    if (it == ix->first.end() || it->second != index) return;
    // The next asset of the name, if any, now comes first.
    const AssetTable& t = g_tables[kind];
    const int32_t n = t.count();
    // Starts after the removed index because the entry held the lowest one. With the name at 2 and
    // 5, removing 2 leaves 5.
    for (int32_t i = index + 1; i < n; ++i) {
        if (NameAt(t, i, name)) {
            it->second = i;
            return;
        }
    }
    ix->first.erase(it);
}

void Asset_NamesChanged(int32_t kind)
{
    if (kind >= 0 && kind < ASSET_KIND_COUNT) g_index[kind].built = false;
}

// Returns the index and sets *kind only on a hit; a null or unknown name gives -1 and leaves *kind
// alone.
int32_t Asset_FindByName(const char* name, int32_t* kind)
{
    if (!name) return -1;
    Tables();
    // ASSET_TILEMAP is not in the search order, so no name resolves to it.
    for (int32_t k : kSearchOrder) {
        const int32_t index = FindIn(k, name);
        if (index >= 0) {
            *kind = k;
            return index;
        }
    }
    return -1;
}

void Asset_ListIndices(int32_t kind, std::vector<int32_t>* out)
{
    Tables();
    if (kind >= 0 && kind < ASSET_KIND_COUNT && kind != ASSET_TILEMAP) ListIndices(kind, out);
}

// Takes the index before the kind, the reverse of Asset_SetRef.
const char* Asset_GetName(int32_t index, int32_t kind)
{
    if (kind < 0 || kind >= ASSET_KIND_COUNT || kind == ASSET_TILEMAP) return nullptr;
    const AssetTable& t = Tables()[kind];
    // Scripts skip the range test because their indices from 100000 up lie outside 0 to count;
    // ScriptName does its own checks.
    if (kind != ASSET_SCRIPT && (!t.count || index < 0 || index >= t.count() || !Exists(t, index))) return nullptr;
    return t.name ? t.name(index) : nullptr;
}

void Asset_SetRef(RValue* out, int32_t kind, int32_t index)
{
    // Kind goes in the high half and index in the low half. The index is made unsigned first, so a
    // negative one does not spread its sign bits over the kind.
    out->i64 = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(kAssetRefBase + kind)) << 32 |
                                    static_cast<uint32_t>(index));
    out->flags = 0;
    out->kind = RV_REF;
}

bool Asset_GetIndexRef(const char* name, RValue* out)
{
    int32_t kind = -1;
    const int32_t index = Asset_FindByName(name, &kind);
    // On a miss the result is the number -1 and not a reference.
    if (index < 0) {
        Real(*out, -1);
        return false;
    }
    Asset_SetRef(out, kind, index);
    return true;
}

// Returns the whole 64-bit value with the index in its low half, not the index alone. Anything but
// a reference of a known kind gives -1 and leaves *kind unset.
int64_t Asset_FromRef(const RValue* value, int32_t* kind)
{
    if (RValue_GetKind(value) != RV_REF) return -1;
    const int32_t code = static_cast<int32_t>(static_cast<uint64_t>(value->i64) >> 32);
    if (code < kAssetRefBase || code > kAssetRefBase + ASSET_TILESET) return -1;
    *kind = code - kAssetRefBase;
    return value->i64;
}

const char* AssetKind_GetName(int32_t kind)
{
    return kind >= 0 && kind < ASSET_KIND_COUNT ? kKindNames[kind] : "unknown";
}

void Assets_RegisterFunctions()
{
    // Gives the object code a way to get asset names through its hook.
    Object_Hooks().assetName = Asset_GetName;
    Function_Add("asset_get_index", F_AssetGetIndex, 1);
    Function_Add("asset_get_type", F_AssetGetType, 1);
    Function_Add("asset_get_ids", F_AssetGetIds, 1);
    Path_RegisterFunctions();
    Timeline_RegisterFunctions();
    Tileset_RegisterFunctions();
    Tags_RegisterFunctions();
    Script_RegisterFunctions();
}
