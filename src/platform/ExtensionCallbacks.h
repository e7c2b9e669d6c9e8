// The engine services handed to native extension libraries: a table of 100
// pointer-sized fields (98 functions, two data pointers) whose order and
// signatures are a binary interface libraries are built against. Maps,
// lists and buffers live above this folder and are reached through the
// hook record their owner fills. Main thread only, unless a field says so.
#pragma once

#include "world/AsyncRequest.h"

#include <cstdint>

struct RValue;

constexpr int32_t kExtensionTableFields = 100;
constexpr uint64_t kExtensionTableBytes = kExtensionTableFields * 8;

struct ExtensionMapPair {
    const char* key;
    double number;
    const char* text;  // null: the value is the number
};

// Filled by the data structures; every entry may be unfilled: then no map,
// list or buffer exists (creations give -1, the rest do nothing or fail).
struct ExtensionDataHooks {
    int32_t (*mapCreate)(int32_t count, const ExtensionMapPair* pairs) = nullptr;
    bool (*mapAddReal)(int32_t map, const char* key, double number) = nullptr;
    bool (*mapAddString)(int32_t map, const char* key, const char* text) = nullptr;
    // Adds a copy of the value; false when the map is missing or the key exists.
    bool (*mapAddValue)(int32_t map, const char* key, const RValue* value) = nullptr;
    // False when the index names no map (nothing destroyed).
    bool (*mapDestroy)(int32_t map) = nullptr;
    void (*mapClear)(int32_t map) = nullptr;
    int32_t (*listCreate)() = nullptr;
    void (*mapAddList)(int32_t map, const char* key, int32_t list) = nullptr;
    void (*listAddMap)(int32_t list, int32_t map) = nullptr;
    void (*listClear)(int32_t list) = nullptr;
    void (*listAddInt64)(int32_t list, int64_t value) = nullptr;
    int32_t (*bufferCreate)(int32_t size, int32_t type, int32_t alignment) = nullptr;
    bool (*bufferGetContent)(int32_t buffer, void** data, int32_t* size) = nullptr;
    int32_t (*bufferWriteContent)(int32_t buffer, int32_t offset, const void* source, int32_t size, bool grow,
                                  bool wrap) = nullptr;
    void* (*bufferGet)(int32_t buffer) = nullptr;
    int32_t (*bufferPosition)(void* buffer) = nullptr;
    void* (*bufferData)(void* buffer) = nullptr;
};
ExtensionDataHooks& Extension_DataHooks();

// Filled by networking: the HTTP client entries 34-36 start requests on.
// Completions and clean-ups run on the main thread in the frame's
// asynchronous step, which posts the event and map a completion gives.
// Unfilled: no HTTP, nothing starts.
struct ExtensionHttpHooks {
    bool (*get)(const char* url, AsyncCompletion completion, AsyncCallback cleanup, void* user) = nullptr;
    bool (*post)(const char* url, const char* body, AsyncCompletion completion, AsyncCallback cleanup,
                 void* user) = nullptr;
    // The header lines come from the ds_map; bodyLength < 0: the body is a
    // text; the connect time-out is the one http_set_connect_timeout set.
    bool (*request)(const char* url, const char* method, int32_t headerMap, const void* body, int32_t bodyLength,
                    AsyncCompletion completion, AsyncCallback cleanup, void* user) = nullptr;
};
ExtensionHttpHooks& Extension_HttpHooks();

// Filled by drawing: sprites libraries download (entries 37-39), loaded as
// sprite_add loads a download. Unfilled: no sprite is made (index -1, no
// record) and a completion only names event 60 with no map.
struct ExtensionSpriteHooks {
    // A new empty sprite and the record (index, frames, origin, decoder
    // flags in bits 0-2) its download completes; the clean-up frees it.
    void* (*create)(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t flags) = nullptr;
    AsyncCompletion complete = nullptr;
    AsyncCallback cleanup = nullptr;
};
ExtensionSpriteHooks& Extension_SpriteHooks();

// Fills the 100 fields in their fixed order.
void Extension_FillTable(void* table[kExtensionTableFields]);

// Entry 66: base64 of `length` bytes into `out`, with room for every quad
// and a NUL; false (nothing written) when `capacity` is too small.
bool Extension_Base64Encode(const void* source, uint64_t length, char* out, uint64_t capacity);
