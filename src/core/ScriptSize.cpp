/*
 * Passes byte counts up to the limit and raises larger ones, clamped so size_t cannot wrap.
 */
#include "core/ScriptSize.h"

#include "core/MemoryManager.h"

#include <algorithm>
#include <cstdint>

bool ScriptSize_Check(uint64_t bytes)
{
    if (bytes <= kScriptSizeLimit) return true;
    MemoryManager::RaiseAllocFailure(static_cast<size_t>(std::min<uint64_t>(bytes, SIZE_MAX)));
    return false;
}
