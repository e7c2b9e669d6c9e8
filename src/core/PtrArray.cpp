#include "core/PtrArray.h"

#include "core/Error.h"
#include "core/MemoryManager.h"

#include <cstddef>

CPtrArray::~CPtrArray()
{
    Clear();
}

bool CPtrArray::ReleaseSlot(uint64_t index)
{
    if (index >= length || !items) return false;
    items[index] = nullptr;
    return true;
}

void CPtrArray::SetLength(uint64_t count)
{
    if (count == length) return;
    if (count < length && items) {
        for (uint64_t i = count; i < length; ++i) ReleaseSlot(i);
    }
    if (count == 0) {
        MemoryManager::Free(items);
        items = nullptr;
        length = 0;
        return;
    }
    if (count > SIZE_MAX / sizeof(void*)) {
        Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                    static_cast<unsigned long long>(SIZE_MAX));
        return;
    }
    // On failure the old storage is still intact and the length stays.
    auto** grown = static_cast<void**>(MemoryManager::ReAlloc(items, static_cast<size_t>(count) * sizeof(void*)));
    if (!grown) return;
    items = grown;
    for (uint64_t i = length; i < count; ++i) items[i] = nullptr;
    length = count;
}

void CPtrArray::Clear()
{
    for (uint64_t i = 0; i < length; ++i) ReleaseSlot(i);
    MemoryManager::Free(items);
    items = nullptr;
    length = 0;
}

COwnedPtrArray::~COwnedPtrArray()
{
    // The base destructor would only see its own release, so the items are
    // freed here while this is still an owning array.
    Clear();
}

bool COwnedPtrArray::ReleaseSlot(uint64_t index)
{
    if (index >= length || !items) return false;
    MemoryManager::Free(items[index]);
    items[index] = nullptr;
    return true;
}
