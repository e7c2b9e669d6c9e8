#include "core/TextBuffer.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <climits>
#include <cstring>

char* TextBuffer::Reserve(int32_t n)
{
    if (n < 0) n = 0;
    if (capacity - length - 1 >= n) return data + length;
    const int64_t need = static_cast<int64_t>(length) + n + 1;
    int64_t grown = capacity > 0 ? capacity + capacity / 2 : n + n / 2;
    if (grown - length - 1 < n) grown = (static_cast<int64_t>(length) + n) * 3 / 2;
    // 1.5 x of a very short text can still be too short to hold its terminator.
    if (grown < need) grown = need;
    if (grown > INT32_MAX) {
        Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                    static_cast<unsigned long long>(grown));
        return nullptr;
    }
    auto* fresh = static_cast<char*>(MemoryManager::AllocOrRaise(static_cast<size_t>(grown), __FILE__, __LINE__, true));
    if (!fresh) return nullptr;
    if (data) memcpy(fresh, data, static_cast<size_t>(length) + 1);
    MemoryManager::Free(data);
    data = fresh;
    capacity = static_cast<int32_t>(grown);
    return data + length;
}

void TextBuffer::Free()
{
    MemoryManager::Free(data);
    data = nullptr;
    capacity = 0;
    length = 0;
}

void TextBuffer::AppendValue(const RValue* value)
{
    int32_t scratchCapacity = 256;
    char* start = static_cast<char*>(MemoryManager::AllocOrRaise(256, __FILE__, __LINE__, true));
    if (!start) return;
    char* pos = start;
    RValue_ToText(pos, start, scratchCapacity, value);
    const int32_t n = static_cast<int32_t>(pos - start);
    if (char* at = Reserve(n)) {
        memcpy(at, start, static_cast<size_t>(n));
        at[n] = '\0';
        length += n;
    }
    MemoryManager::Free(start);
}

// Stand-in until the interpreter's value printer is linked in.
__attribute__((weak)) void RValue_ToText(char*&, char*&, int32_t&, const RValue*) {}
