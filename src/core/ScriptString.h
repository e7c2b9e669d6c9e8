// The counted text of string values.
//
// The collector's worker releases strings of dead objects while the main
// thread copies strings, so the count is atomic: an increment (main thread)
// and a release (either thread) never lose each other's update, and exactly
// one release sees the count reach zero and frees the record.
#pragma once

#include <atomic>
#include <cstdint>

struct ScriptString {
    char* text;                     // NUL-terminated UTF-8, or null
    std::atomic<int32_t> refCount;  // cells pointing at this record
    int32_t length;                 // bytes; negative: text not owned (never freed)
};
static_assert(sizeof(ScriptString) == 16);

// A new record with its own copy of the text (null gives no text, length 0)
// and one reference. The copy lies right after the record, in its block.
ScriptString* ScriptString_Create(const char* text);

// Gives the record a fresh, uncleared buffer of length + 1 bytes (the caller
// fills it), the length and one reference.
void ScriptString_InitWithLength(ScriptString* s, int32_t length);

inline char* ScriptString_GetText(const ScriptString* s) { return s->text; }

inline void ScriptString_AddRef(ScriptString* s) { s->refCount.fetch_add(1, std::memory_order_relaxed); }

// Frees the text (unless not owned) and the record. Called by the last release.
void ScriptString_Destroy(ScriptString* s);

// Drops one reference; the last one frees the record. Any thread.
inline void ScriptString_Release(ScriptString* s)
{
    if (s->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) ScriptString_Destroy(s);
}
