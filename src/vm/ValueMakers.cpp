/*
 * Wraps the engine allocator and the creation of string and method values for callers that hold
 * plain int32_t sizes and raw cells.
 */
#include "vm/ValueMakers.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ScriptMethod.h"

#include <new>

char* String_Duplicate(const char* text) { return MemoryManager::StrDup(text); }

void* Mem_AllocOrReport(int32_t n)
{
    // Tested while n is still signed: as a size_t, -1 would ask for the largest size there is.
    if (n <= 0) return nullptr;
    return MemoryManager::AllocOrRaise(static_cast<size_t>(n), __FILE__, __LINE__, true);
}

void* Mem_ReAlloc(void* block, int32_t n)
{
    if (n <= 0) {
        MemoryManager::Free(block);
        return nullptr;
    }
    return MemoryManager::ReAlloc(block, static_cast<size_t>(n));
}

void Mem_Free(void* block) { MemoryManager::Free(block); }

namespace {

void MakeString(RValue* cell, ScriptString* record)
{
    cell->str = record;
    cell->flags = 0;
    cell->kind = RV_STRING;
}

void Release(RValue* cell)
{
    // RValue_SetString runs this before MakeString overwrites the old pointer, which would
    // otherwise lose its count.
    if (RValue_IsCounted(cell->kind)) RValue_Free(cell);
}

}  // namespace

void RValue_SetString(RValue* cell, const char* text)
{
    Release(cell);
    MakeString(cell, ScriptString_Create(text));
}

void RValue_InitString(RValue* cell, const char* text) { MakeString(cell, ScriptString_Create(text)); }

void RValue_NewMethod(RValue* cell) { RValue_SetObject(cell, new CScriptMethod()); }
