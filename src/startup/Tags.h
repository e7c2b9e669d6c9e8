// Asset tags: the set of known tag texts (each interned once, so tags
// compare by address) and the tag list of each asset, keyed by kind and
// index; loaded from the TAGS chunk and changed by the tag built-ins.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct RValue;
struct WadChunk;

struct TagList {
    int32_t count = 0;
    int32_t capacity = 0;
    const char** tags = nullptr;  // owned array of interned texts (not owned)
};

// (kind << 24) | (index & 0xFFFFFF).
int32_t Tags_AssetKey(int32_t kind, int32_t index);

// Creates both tables afresh; version other than 1: message, empty tables,
// false. Damaged counts or offsets fail the load with the chunk's message.
bool TAGS_Load(const WadChunk& chunk);
// Drops both tables and the texts interned at run time.
void Tags_Free();

// Replaces each text by its interned pointer, in place, dropping texts that
// are not interned (with add: interning non-empty ones first); the count kept.
int32_t Tags_Resolve(const char** texts, int32_t count, bool add);
// The asset's list, or null.
TagList* Tags_Find(int32_t key);
bool Asset_AddTags(int32_t index, int32_t kind, const char** texts, int32_t count);
// Indices (with their kinds) of the assets carrying any of the texts; kind -1: any.
void Tags_GetAssetIds(const char** texts, int32_t count, int32_t kind, std::vector<std::pair<int32_t, int32_t>>* out);

// The texts of a string or array-of-strings argument (views of the values);
// false, with a console message for a wrong kind, when there is no list.
bool Tags_FromArgument(const RValue* args, int32_t n, const char* builtin, std::vector<const char*>* out);

void Tags_RegisterFunctions();
