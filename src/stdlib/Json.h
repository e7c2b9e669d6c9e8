// Script values and ds_maps to and from JSON text, through json-c. Values
// JSON has no type for travel as tagged strings ("@@nan$$", "@i64@...$i64$",
// "@ref kind(target)"). Main thread.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <string>

struct json_object;

// What the conversions need of the ds_map and ds_list tables, which live
// above the library; the data structures fill it when they start.
// Unfilled: no map or list is live, and nothing can be built (-1).
struct JsonContainerHooks {
    void (*lock)() = nullptr;
    void (*unlock)() = nullptr;
    // The container of a live index (its identity for the cycle guard), or null.
    const void* (*findMap)(int32_t index) = nullptr;
    const void* (*findList)(int32_t index) = nullptr;
    void (*forEachMapEntry)(const void* map, void (*visit)(const RValue* key, const RValue* value, void* context),
                            void* context) = nullptr;
    void (*forEachListEntry)(const void* list, void (*visit)(const RValue* value, void* context),
                             void* context) = nullptr;
    // Building: a container, filled, then stored in the first free slot.
    void* (*newMap)() = nullptr;
    bool (*mapAdd)(void* map, const char* key, const RValue* value) = nullptr;
    int32_t (*storeMap)(void* map) = nullptr;
    void* (*newList)() = nullptr;
    void (*listAdd)(void* list, const RValue* value) = nullptr;
    int32_t (*storeList)(void* list) = nullptr;
    // The kind-word marks of a nested map and list held by a container.
    uint32_t mapMark = 0;
    uint32_t listMark = 0;
};
JsonContainerHooks& JSON_ContainerHooks();

// Nesting deeper than this converts to null, so that deep data never
// exhausts the native stack.
constexpr int32_t kJsonMaxDepth = 1000;

json_object* JSON_FromRValue(const char* name, const RValue* value);
// The map as a JSON object; null when it is not live.
json_object* JSON_FromDSMap(int32_t index);
// The JSON text of a map ("{ }" when it is not live).
std::string JSON_EncodeDSMap(int32_t index, bool pretty);
// The conversions to values and maps release each member of the JSON's
// objects and arrays as soon as it is converted (the peak stays near the
// larger of the two trees); the caller still puts the emptied JSON.
void JSON_ToRValue(RValue* out, const char* name, json_object* json);
// False on failure, with the error text kept in `error`.
bool JSON_Parse(RValue* result, const char* text, std::string* error);
int32_t JSON_ToDSMap(json_object* object);
// A new map from JSON object text; -1 when it does not parse to an object.
int32_t JSON_ParseToDSMap(const char* text);

void InitJsonFunctions();
