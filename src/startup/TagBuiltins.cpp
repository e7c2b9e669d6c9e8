// The asset-tag built-ins: each finds the asset from its first argument
// (a name, a reference, or an index with a kind), reads the tags argument
// and works on the asset's tag list.
#include "startup/Tags.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "startup/AssetRegistry.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <vector>

namespace {


// Gives the result an empty array before any argument is looked at, so a built-in that returns
// early still hands the script an array.
ScriptArray* NewArray(RValue& result)
{
    ScriptArray* array = Array_Create();
    result.arr = array;
    result.flags = 0;
    result.kind = RV_ARRAY;
    return array;
}

// The asset named by argument 1; the kind argument, when given, is at
// `kindArg`. False (after a raise) when the built-in must end.
bool FindAsset(const char* name, int32_t argc, RValue* args, int32_t kindArg, int32_t* key)
{
    // The count is checked before args is read. With kindArg 2, two or three arguments pass; the
    // third is the kind.
    if (argc != kindArg && argc != kindArg + 1) {
        Error_Raise("%s() - wrong number of arguments", name);
        return false;
    }
    const bool kindGiven = argc > kindArg;
    const uint32_t kind = RValue_GetKind(&args[0]);
    int32_t index = -1, found = -1;
    // A plain number says nothing about its kind, so the kind argument is compulsory here. Names
    // and references carry their own.
    if (kind != RV_STRING && kind != RV_REF) {
        if (!kindGiven) {
            Error_Raise("%s() - asset type argument is required for numeric asset indexes", name);
            return false;
        }
        index = QZGI32(args, 0);
        found = QZGI32(args, kindArg);
    } else {
        // Both lookups return the index and write the asset's real kind to found.
        index = kind == RV_STRING ? Asset_FindByName(QZGS(args, 0), &found)
                                  : static_cast<int32_t>(Asset_FromRef(&args[0], &found));
        if (index < 0) found = -1;
        // Without a kind argument the found kind is compared with itself, so the check below can
        // only fail when the script gave a different kind.
        const int32_t given = kindGiven ? QZGI32(args, kindArg) : found;
        if (index >= 0 && given != found) {
            const char* own = Asset_GetName(index, found);
            Error_Raise("%s() - asset '%s' is a %s, but optional asset type argument specified a %s", name,
                        own ? own : "", AssetKind_GetName(found), AssetKind_GetName(given));
            return false;
        }
    }
    *key = index < 0 ? -1 : Tags_AssetKey(found, index);
    // An unknown name or reference is not an error: the key becomes -1 and the result is still
    // true, so callers must handle -1 themselves.
    return true;
}

// Null covers both an asset that was not found (-1) and one that has no entry in the tag table.
TagList* ListOf(int32_t key) { return key == -1 ? nullptr : Tags_Find(key); }

// Pushes the tag texts in list order. An unknown or untagged asset leaves the array empty.
void F_AssetGetTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ScriptArray* array = NewArray(result);
    int32_t key;
    if (!FindAsset("asset_get_tags", argc, args, 1, &key)) return;
    const TagList* list = ListOf(key);
    for (int32_t i = 0; list && i < list->count; ++i) {
        RValue text{};
        RValue_InitString(&text, list->tags[i]);
        array->Push(&text);
        RValue_Free(&text);
    }
}

// Returns 1 only when at least one tag was new to the asset. The 0 set first is what each early
// return reports.
void F_AssetAddTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, 0);
    int32_t key;
    std::vector<const char*> tags;
    if (!FindAsset("asset_add_tags", argc, args, 2, &key) || !Tags_FromArgument(args, 1, "asset_add_tags", &tags))
        return;
    // Leaves before Asset_AddTags, so an unknown asset neither gets a list nor causes new texts to
    // be interned.
    if (key == -1) return;
    // Takes the key apart again: 0x05000003 gives kind 5 and index 3. The unsigned cast keeps a
    // kind of 128 or more from turning negative in the shift.
    const int32_t kind = static_cast<int32_t>(static_cast<uint32_t>(key) >> 24);
    RValue_SetReal(&result, Asset_AddTags(key & 0xFFFFFF, kind, tags.data(), static_cast<int32_t>(tags.size())) ? 1 : 0);
}

// Returns 1 when at least one of the given tags was on the asset; tags it did not have are passed
// over.
void F_AssetRemoveTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, 0);
    int32_t key;
    std::vector<const char*> tags;
    if (!FindAsset("asset_remove_tags", argc, args, 2, &key) ||
        !Tags_FromArgument(args, 1, "asset_remove_tags", &tags))
        return;
    TagList* list = ListOf(key);
    if (!list) return;
    // Drops texts that are not known tags and packs the rest at the front, so only the first
    // `resolved` elements may be used below.
    const int32_t resolved = Tags_Resolve(tags.data(), static_cast<int32_t>(tags.size()), false);
    bool removed = false;
    for (int32_t t = 0; t < resolved; ++t) {
        for (int32_t i = 0; i < list->count; ++i) {
            // Comparing pointers is enough, since both sides hold interned texts.
            if (list->tags[i] != tags[t]) continue;
            // The last tag fills the gap, so order is not kept: removing A from A, B, C leaves C,
            // B.
            list->tags[i] = list->tags[--list->count];
            removed = true;
            break;
        }
    }
    RValue_SetReal(&result, removed ? 1 : 0);
}

// Tests an asset's list for all of the given tags or for one of them. The tags array is rewritten
// by the resolving step, so the caller's texts are changed.
bool HasTags(const TagList* list, const char** tags, int32_t given, bool all)
{
    const int32_t resolved = Tags_Resolve(tags, given, false);
    if (!list) return false;
    // A text that was never interned cannot be on an asset. With three tags given and two
    // resolved, "all" has already failed.
    if (all && resolved < given) return false;
    for (int32_t t = 0; t < resolved; ++t) {
        bool found = false;
        for (int32_t i = 0; i < list->count && !found; ++i) found = list->tags[i] == tags[t];
        if (found && !all) return true;
        if (!found && all) return false;
    }
    // Reaching the end means no tag was missing for "all", or none matched for "any". An existing
    // list and no given tags therefore yields true for "all".
    return all;
}

// One body serves both built-ins; the template flag picks the name used in messages and the
// matching rule.
template <bool All>
void F_AssetHasTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, 0);
    const char* name = All ? "asset_has_tags" : "asset_has_any_tag";
    int32_t key;
    std::vector<const char*> tags;
    if (!FindAsset(name, argc, args, 2, &key) || !Tags_FromArgument(args, 1, name, &tags)) return;
    RValue_SetReal(&result, HasTags(ListOf(key), tags.data(), static_cast<int32_t>(tags.size()), All) ? 1 : 0);
}

// Returns 1 when the asset has an entry in the tag table, even one whose list was already empty.
void F_AssetClearTags(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_SetReal(&result, 0);
    int32_t key;
    if (!FindAsset("asset_clear_tags", argc, args, 1, &key)) return;
    TagList* list = ListOf(key);
    if (!list) return;
    // Only the count is reset. The array and its capacity stay with the entry for tags added
    // later.
    list->count = 0;
    RValue_SetReal(&result, 1);
}

// The tagged assets for the tags argument at 0, with the kind filter.
bool TaggedAssets(const char* name, int32_t argc, int32_t wanted, RValue* args,
                  std::vector<std::pair<int32_t, int32_t>>* out)
{
    if (argc != wanted) {
        Error_Raise("%s() - wrong number of arguments", name);
        return false;
    }
    // Only the two-argument form reads a kind; -1 turns the filter off.
    const int32_t kind = wanted == 2 ? QZGI32(args, 1) : -1;
    std::vector<const char*> tags;
    if (!Tags_FromArgument(args, 0, name, &tags)) return false;
    Tags_GetAssetIds(tags.data(), static_cast<int32_t>(tags.size()), kind, out);
    return true;
}

// Returns references rather than plain indexes, so the kind of each asset travels with it.
void F_TagGetAssetIds(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ScriptArray* array = NewArray(result);
    std::vector<std::pair<int32_t, int32_t>> found;
    if (!TaggedAssets("tag_get_asset_ids", argc, 2, args, &found)) return;
    // The pairs hold the index first and the kind second, the reverse of the order Asset_SetRef
    // takes.
    for (const auto& [index, kind] : found) {
        RValue ref{};
        Asset_SetRef(&ref, kind, index);
        array->Push(&ref);
    }
}

// Searches assets of every kind and returns their names.
void F_TagGetAssets(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ScriptArray* array = NewArray(result);
    std::vector<std::pair<int32_t, int32_t>> found;
    if (!TaggedAssets("tag_get_assets", argc, 1, args, &found)) return;
    for (const auto& [index, kind] : found) {
        const char* name = Asset_GetName(index, kind);
        // An asset without a name is left out, so the array can be shorter than the list of
        // matches.
        if (!name) continue;
        RValue text{};
        RValue_InitString(&text, name);
        array->Push(&text);
        RValue_Free(&text);
    }
}

}  // namespace

// The numbers for the asset_ built-ins leave out the optional kind argument, which FindAsset
// accepts as one extra.
void Tags_RegisterFunctions()
{
    Function_Add("tag_get_asset_ids", F_TagGetAssetIds, 2);
    Function_Add("tag_get_assets", F_TagGetAssets, 1);
    Function_Add("asset_get_tags", F_AssetGetTags, 1);
    Function_Add("asset_add_tags", F_AssetAddTags, 2);
    Function_Add("asset_remove_tags", F_AssetRemoveTags, 2);
    Function_Add("asset_has_tags", F_AssetHasTags<true>, 2);
    Function_Add("asset_has_any_tag", F_AssetHasTags<false>, 2);
    Function_Add("asset_clear_tags", F_AssetClearTags, 1);
}
