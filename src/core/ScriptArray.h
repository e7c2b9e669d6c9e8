// The counted element store of array values.
//
// An array record lives inside its holder, the collected object that gives
// it its identity; values only count references to it for the copy-on-write
// rule, and dropping the last one frees nothing. A small array keeps its
// items in the record too, so that marking it reads one block.
#pragma once

#include "core/GCOwnerStack.h"
#include "core/ScriptSize.h"

#include <cstdint>

struct RValue;

// Bits of ScriptArray::flags.
enum : int32_t {
    ARRAY_IMMUTABLE = 1,     // element writes are refused
    ARRAY_GROW_BY_HALF = 2,  // a write past the capacity grows it to 1.5 x the need, even while small
};

struct ScriptArray {
    // Items a record holds itself; a larger array moves them to the heap.
    static constexpr int32_t kInlineItems = 4;
    // Bytes of one item (a value).
    static constexpr int64_t kItemBytes = 16;
    // The most items an array holds: the limit on sizes scripts give, in
    // bytes of items (a length or an index past it is a script's mistake).
    static constexpr int64_t kMaxItems = static_cast<int64_t>(kScriptSizeLimit) / kItemBytes;

    CScriptObject* holder;  // the CArrayObject (object kind 5); points back here
    RValue* items;  // null, inlineItems or a heap block
    int64_t owner;     // copy-on-write owner token; 0 = not yet owned
    int32_t refCount;  // cells pointing here; kept only while copy-on-write is on
    int32_t flags;
    int32_t length;
    int32_t capacity;
    alignas(8) unsigned char inlineItems[kInlineItems * 16];

    // Appends a copy of the value (which may be one of this array's own
    // elements), growing the items as Grow does.
    void Push(const RValue* value);

    // Sets the length to n (negative: 0). Shrinking releases the dropped
    // elements and leaves their slots undefined; the capacity never
    // shrinks. Growing past the capacity grows it as Grow does (new slots
    // read as the number 0); within it the exposed slots keep what they held.
    void Resize(int64_t n);

    // Room for exactly n slots when there are fewer (new ones read as the
    // number 0). Past kMaxItems (checked before anything is allocated), or
    // when memory runs out, the allocation failure is raised and false
    // returned; the array is unchanged.
    bool Reserve(int64_t n);

    // Room for at least n slots, as Reserve, with the capacity GrownCapacity
    // gives.
    bool Grow(int64_t n);

    // The capacity an array of this capacity and these flags grows to for
    // n > capacity slots. A capacity below 16 grows to exactly n (small
    // arrays stay tight); from 16 on, or with ARRAY_GROW_BY_HALF, it
    // becomes at least 1.5 times what it was, so an array filled one
    // element at a time copies each element a bounded number of times, not
    // once per write. The 1.5 times stops at kMaxItems: only n itself can
    // be refused.
    static int64_t GrownCapacity(int64_t capacity, int32_t flags, int64_t n);

    // Releases every element and frees the items. For the holder's
    // destructor (the record is part of the holder).
    static void Destroy(ScriptArray* array);

private:
    // Room for n > capacity items, the present ones kept and the rest read
    // as the number 0; null when memory ran out.
    RValue* StorageFor(int32_t n);
};

// Makes the collected holder (a CArrayObject, object kind 5) that gives a new
// array its identity, registered with the collector, and returns the empty
// record inside it.
ScriptArray* ArrayHolder_CreateRecord();

// The game's array copy-on-write option (on until the options say otherwise).
extern bool g_ArrayCopyOnWrite;

// The token of the code that is running, set by the interpreter on entry
// to code; never 0 for running code.
extern int64_t CurrentArrayOwner;

// A new empty array with its holder; with copy-on-write on, one reference
// and no owner.
ScriptArray* Array_Create();

// A new array holding copies of n elements of src from start (n = 0x7FFFFFFF:
// to the end), owned by the current owner. The source's references are left
// as they are: a caller that moves its reference to the copy releases the
// source itself. Null for a null source. The range is clipped to the source.
ScriptArray* Array_CopyRange(ScriptArray* src, int32_t start, int32_t n);

// Make out an array of n numbers (n doubles follow), or of n elements from
// n pairs {double, const char* text} where a non-null text makes a string.
// out's previous content is not released: it must not hold a counted value.
void Array_CreateReals(RValue* out, int32_t n, ...);
void Array_CreateValues(RValue* out, int32_t n, ...);

// Reference taking and dropping for array values (see RValue_AddRef and
// RValue_Free): count and stamp only while copy-on-write is on.
inline void ScriptArray_AddRef(ScriptArray* a)
{
    if (g_ArrayCopyOnWrite) {
        ++a->refCount;
        if (a->owner == 0) a->owner = CurrentArrayOwner;
    }
    GC_WriteBarrier(GC_OwnerTop(), a->holder);
}

inline void ScriptArray_Release(ScriptArray* a)
{
    if (!g_ArrayCopyOnWrite) return;
    --a->refCount;
    if (a->owner == 0) a->owner = CurrentArrayOwner;
}
