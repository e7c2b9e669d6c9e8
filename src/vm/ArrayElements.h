// Array elements and accessor properties: reading and writing an element of
// a value, with growth, nested arrays made on demand and copy on write, and
// the accessor properties ("Property" objects) that compute a value.
//
// Values hold arrays by reference. While the game's copy-on-write option is
// on, a write through an array that belongs to other code (its owner token
// is not the running code's) first copies it, so the other holders keep the
// array they had. An index of kNoIndex (0x80000000) everywhere means the
// whole value. Main thread only.
#pragma once

#include "core/RValue.h"
#include "vm/VMState.h"

#include <cstdint>

class CScriptObject;

// g_ArrayOutOfRange (vm/VMState.h): a failed element access leaves the
// index and the length there for the caller, which raises "Variable Index
// [%d] out of range [%d]". g_CurrentArrayHolder: the holder of the array
// whose element was last taken for writing (the owner of stores into that
// element); null after a read.

// Element index of src into out. Reading copies the element (an accessor
// element is read through its getter); writing makes src an array when it
// is none, grows it to the index when grow is set, copies it first when it
// belongs to other code, makes the element an array when it is none, and
// gives out a pointer value (kind 3) to the element's cell. Without an
// index out is a copy of src. False, with the out-of-range report set and
// out the number 0, when the index lies outside the array.
bool Array_Access(RValue* out, RValue* src, CScriptObject* self, int32_t index, bool forWrite, bool grow);

// Stores value at index of the array in arrayCell, growing the array to
// take it. "Unable to write to immutable array" for an immutable array; a
// negative index sets the out-of-range report and stores nothing.
void Array_SetElement(RValue* arrayCell, RValue* value, CScriptObject* self, int32_t index);

// dst = value, or dst[index] = value: the assignment of built-in variable
// setters and the variable built-ins. An accessor property in dst takes the
// value through its setter; an index makes dst an array when it is none and
// copies a shared array of other code before the store.
void RValue_AssignIndexed(RValue* dst, RValue* value, CScriptObject* self, int32_t index);

// dst = src, or the getter's result when src is an accessor property
// (called with the index; self stands in for a property bound to none).
void Property_Get(RValue* dst, RValue* src, CScriptObject* self, int32_t index);

// dst = value, or the setter of dst called with the value when dst is an
// accessor property (dst itself is not changed).
void Property_Set(RValue* dst, RValue* value, CScriptObject* self, int32_t index);
