/*
 * Keeps one tag list per asset in a hash table, and a second table that gives equal tag texts one
 * shared pointer. Lists hold only those interned pointers, so tags are compared by address, and
 * texts from scripts must pass through Tags_Resolve before they are compared. Loading reads the
 * names first, then the asset entries that refer to them. Texts from the chunk are stored without
 * copying and must outlive the tables; texts added at run time are copied and owned here.
 */
#include "startup/Tags.h"

#include "core/DebugConsole.h"
#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/StringMap.h"
#include "startup/AssetChunk.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Interned tag texts, keyed and valued by the same pointer.
struct TagNameOps {
    using Key = const char*;
    struct Entry {
        const char* value;
        const char* key;
        int32_t hash;
    };
    static int32_t Hash(const char* key) { return CStringMapOps::Hash(key); }
    static bool Same(const Entry& e, const char* key, int32_t) { return strcmp(e.key, key) == 0; }
};

struct TagMapOps {
    using Key = int32_t;
    struct Entry {
        TagList value;
        int32_t key;
        // Zero marks an empty slot; the loops over the raw table skip such entries.
        int32_t hash;
    };
    static int32_t Hash(int32_t key) { return IntHashOps<void>::Hash(key); }
    static bool Same(const Entry& e, int32_t key, int32_t) { return e.key == key; }
};

RobinHoodTable<TagNameOps, false> g_names;
RobinHoodTable<TagMapOps, false> g_lists;
std::vector<char*> g_ownedTexts;  // interned at run time; freed with the tables

// The tag arrays are separate heap blocks reached only through the entries, so they are freed
// while the slots can still be walked.
void FreeLists()
{
    if (TagMapOps::Entry* e = g_lists.Entries())
        for (int32_t i = 0; i < g_lists.Capacity(); ++i)
            if (e[i].hash) free(e[i].value.tags);
    g_lists.Free();
}

// Looks up by content and returns the shared pointer, or null for a text that is not a tag yet.
const char* Interned(const char* text)
{
    const int32_t i = g_names.FindIndex(text);
    return i < 0 ? nullptr : g_names.Entries()[i].value;
}

// Copies the text because a script's string may not live as long as the table. Call it only after
// Interned has found nothing, or one text would get two addresses.
const char* Intern(const char* text)
{
    char* copy = strdup(text);
    g_ownedTexts.push_back(copy);
    g_names.Insert(copy, copy);
    return copy;
}

// Takes over the list's array, and frees the one it replaces when the asset already has an entry.
void PutList(int32_t key, const TagList& list)
{
    if (TagList* old = Tags_Find(key)) free(old->tags);
    g_lists.Insert(key, list);
}

bool HasTag(const TagList& list, const char* tag)
{
    for (int32_t i = 0; i < list.count; ++i)
        if (list.tags[i] == tag) return true;
    return false;
}

bool LoadNames(const WadChunk& chunk, uint32_t* count)
{
    if (!AssetChunk_Slots(chunk, 4, count)) return false;
    for (uint32_t i = 0; i < *count; ++i) {
        bool ok;
        // The offsets start after the version and the count: the one for name 2 is at 8 + 8 = 16.
        const char* text = Wad_Text(Wad_ReadU32(chunk.data + 8 + 4ull * i), &ok);
        if (!ok || !text)
            return Wad_Fail("Damaged game file: chunk TAGS, tag name %u: text is not terminated inside the file\n", i);
        g_names.Insert(text, text);
    }
    return true;
}

bool LoadTagEntry(const WadChunk& chunk, uint32_t index, uint32_t offset)
{
    AssetEntryReader r(chunk, "asset entry", index);
    // An entry starts with the asset key at 0 and the tag count at 4; the text offsets follow from
    // 8.
    if (!r.Begin(offset, 8)) return false;
    const int32_t n = r.I32(4);
    // Must come before the cast to unsigned below, which would turn -1 into a count of over four
    // billion.
    if (n < 0) return r.Fail("tag count", "is negative");
    if (!r.Need(8, 4ull * static_cast<uint32_t>(n), "tag list")) return false;
    TagList list{n, n, nullptr};
    if (n > 0) list.tags = static_cast<const char**>(malloc(sizeof(char*) * static_cast<size_t>(n)));
    for (int32_t t = 0; t < n; ++t) {
        bool ok;
        const char* text = Wad_Text(r.U32(8 + 4ull * t), &ok);
        if (!ok || !text) {
            // The list is not in the table yet, so Tags_Free could not reach this array.
            free(list.tags);
            return r.Fail(("tag " + std::to_string(t)).c_str(), "is not a text inside the file");
        }
        // The same name may sit at another address: lists hold the interned one.
        list.tags[t] = Interned(text);
        // A tag missing from the name list becomes a known name here, so later entries share its
        // pointer.
        if (!list.tags[t]) g_names.Insert(text, list.tags[t] = text);
    }
    PutList(r.I32(0), list);
    return true;
}

}  // namespace

// Packs the kind into the top 8 bits and the index into the low 24: kind 1, index 258 gives
// 0x01000102. Index bits above 0xFFFFFF are lost.
int32_t Tags_AssetKey(int32_t kind, int32_t index)
{
    return static_cast<int32_t>(static_cast<uint32_t>(kind) << 24 | (static_cast<uint32_t>(index) & 0xFFFFFFu));
}

void Tags_Free()
{
    FreeLists();
    g_names.Free();
    // Last, because both tables hold pointers to these texts.
    for (char* text : g_ownedTexts) free(text);
    g_ownedTexts.clear();
}

bool TAGS_Load(const WadChunk& chunk)
{
    Tags_Free();
    if (!chunk.Need(0, 4, "the version")) return false;
    const uint32_t version = Wad_ReadU32(chunk.data);
    if (version != 1) {
        g_DebugConsole.Output("unknown TAGS_VERSION:%d expected:%d\n", static_cast<int32_t>(version), 1);
        return false;
    }
    uint32_t names, entries;
    if (!LoadNames(chunk, &names)) return false;
    // The second count follows the name offsets: with 3 names it is at 20 and the entry offsets
    // start at 24.
    const uint64_t at = 8 + 4ull * names;
    if (!AssetChunk_Slots(chunk, at, &entries)) return false;
    for (uint32_t i = 0; i < entries; ++i) {
        if (!LoadTagEntry(chunk, i, Wad_ReadU32(chunk.data + at + 4 + 4ull * i))) {
            // One damaged entry discards the names and lists read so far.
            Tags_Free();
            return false;
        }
    }
    return true;
}

// Replaces the texts in place by interned pointers and returns how many were kept. With "a", "x",
// "b" and "x" unknown, the result is 2 and the array starts a, b; what lies beyond is stale.
// Adding never interns an empty text.
int32_t Tags_Resolve(const char** texts, int32_t count, bool add)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* tag = Interned(texts[i]);
        if (!tag && add && texts[i][0]) tag = Intern(texts[i]);
        if (tag) texts[kept++] = tag;
    }
    return kept;
}

// The pointer leads into the table's own slots, so do not hold it across an insert into g_lists.
TagList* Tags_Find(int32_t key)
{
    const int32_t i = g_lists.FindIndex(key);
    return i < 0 ? nullptr : &g_lists.Entries()[i].value;
}

bool Asset_AddTags(int32_t index, int32_t kind, const char** texts, int32_t count)
{
    if (index < 0) return false;
    const int32_t key = Tags_AssetKey(kind, index);
    if (!Tags_Find(key)) g_lists.Insert(key, TagList{});
    TagList* list = Tags_Find(key);
    const int32_t resolved = Tags_Resolve(texts, count, true);
    // Makes room as if none of the tags were present: 2 held and 3 resolved gives capacity 5, so
    // the loop below cannot overrun.
    if (list->capacity < list->count + resolved) {
        list->capacity = list->count + resolved;
        list->tags = static_cast<const char**>(realloc(list->tags, sizeof(char*) * static_cast<size_t>(list->capacity)));
    }
    const int32_t before = list->count;
    for (int32_t i = 0; i < resolved; ++i)
        if (!HasTag(*list, texts[i])) list->tags[list->count++] = texts[i];
    // False when the asset already had every tag given.
    return list->count > before;
}

// Appends an index and kind for each asset with at least one of the tags, in table slot order, not
// by index.
void Tags_GetAssetIds(const char** texts, int32_t count, int32_t kind, std::vector<std::pair<int32_t, int32_t>>* out)
{
    const int32_t resolved = Tags_Resolve(texts, count, false);
    TagMapOps::Entry* e = g_lists.Entries();
    if (resolved == 0 || !e) return;
    for (int32_t i = 0; i < g_lists.Capacity(); ++i) {
        if (!e[i].hash) continue;
        const int32_t own = static_cast<int32_t>(static_cast<uint32_t>(e[i].key) >> 24);
        if (kind != -1 && own != kind) continue;
        for (int32_t t = 0; t < resolved; ++t) {
            if (HasTag(e[i].value, texts[t])) {
                out->emplace_back(e[i].key & 0xFFFFFF, own);
                // One match is enough; going on would list the asset once per matching tag.
                break;
            }
        }
    }
}

// Appends pointers borrowed from the argument, not yet interned, so they are good only while the
// argument lives.
bool Tags_FromArgument(const RValue* args, int32_t n, const char* builtin, std::vector<const char*>* out)
{
    const RValue& v = args[n];
    const uint32_t kind = RValue_GetKind(&v);
    if (kind == RV_STRING) {
        out->push_back(v.str && v.str->text ? v.str->text : "");
        return true;
    }
    if (kind != RV_ARRAY) {
        g_DebugConsole.Output("%s: parameter %d should be string or array of strings\n", builtin, n + 1);
        return false;
    }
    // An empty array fails without a message, unlike a wrong type.
    if (!v.arr || v.arr->length == 0) return false;
    if (!v.arr->items) {
        g_DebugConsole.Output("%s: array parameter %d invalid\n", builtin, n + 1);
        return false;
    }
    for (int32_t i = 0; i < v.arr->length; ++i) {
        const RValue& item = v.arr->items[i];
        // Items that are not strings are skipped, so the result can be true with nothing appended.
        if (RValue_GetKind(&item) == RV_STRING) out->push_back(item.str && item.str->text ? item.str->text : "");
    }
    return true;
}
