// Small constructors of string values and engine memory blocks, in the
// forms that built-ins and native extensions call.
#pragma once

#include <cstdint>

class CScriptObject;
struct RValue;
struct ScriptString;

// A copy in the engine allocator; null for null.
char* String_Duplicate(const char* text);

// n bytes from the engine allocator, cleared; null for n <= 0. A failure is
// reported ("Memory allocation failed: ...") and gives null.
void* Mem_AllocOrReport(int32_t n);
// The block resized to n bytes (the shared part kept, the rest cleared);
// n <= 0 frees it and gives null; a null block allocates. A failure is
// reported, gives null and leaves the block as it was.
void* Mem_ReAlloc(void* block, int32_t n);
// Null does nothing.
void Mem_Free(void* block);

// Releases the cell's content and makes it a new string holding a copy of
// the text; a null text gives a string of length 0 without a text.
void RValue_SetString(RValue* cell, const char* text);
// The same for a cell that holds nothing to release.
void RValue_InitString(RValue* cell, const char* text);

// Makes the cell (which holds nothing to release) an object value of a new,
// empty method object.
void RValue_NewMethod(RValue* cell);

// The "Locals" object of one script call: n variable slots, default kind
// unset, object kind 0, outside the collector's table (only the call holds
// it). Null when n is 0 or less.
CScriptObject* Locals_Create(int32_t n);
// A locals object that no return frees (a method whose code keeps its
// locals) is left to the collector: it takes a slot in its table.
void Locals_LeaveToCollector(CScriptObject* locals);
// Freed "Locals" objects waiting, emptied and out of the collector's table,
// for the next call.
int32_t Locals_PooledCount();
