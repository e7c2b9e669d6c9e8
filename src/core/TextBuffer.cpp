#include "core/TextBuffer.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t kMinCapacity = 32;

}  // namespace

char* TextBuffer::Reserve(int32_t n)
{
    const int64_t needed = static_cast<int64_t>(length) + std::max(n, 0);
    if (needed <= capacity) return data + length;
    if (needed > INT32_MAX) {
        // The counts are 32-bit; a longer text cannot be held.
        Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                    static_cast<unsigned long long>(needed));
        return nullptr;
    }
    // Doubling keeps a text built by many small appends linear.
    const int64_t grown = std::min<int64_t>(std::max({needed, int64_t{capacity} * 2, kMinCapacity}), INT32_MAX);
    auto* grownData = static_cast<char*>(MemoryManager::ReAlloc(data, static_cast<size_t>(grown)));
    if (!grownData) return nullptr;
    data = grownData;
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

TextBuffer& TextBuffer::AppendInt(int32_t value)
{
    // Digits come out backwards; the magnitude is taken in 64 bits so that
    // the most negative value has one.
    char digits[12];
    int count = 0;
    int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[count++] = '-';

    char* out = Reserve(count + 1);
    if (!out) return *this;
    for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    out[count] = '\0';
    length += count;
    return *this;
}

void TextBuffer::AppendValue(const RValue* value)
{
    // The printer writes into a scratch text of its own, which it grows.
    int32_t scratchCapacity = 256;
    char* start = static_cast<char*>(MemoryManager::AllocOrRaise(256, __FILE__, __LINE__, true));
    if (!start) return;
    char* pos = start;
    RValue_ToText(pos, start, scratchCapacity, value);
    const int32_t n = static_cast<int32_t>(pos - start);
    if (char* out = Reserve(n + 1)) {
        memcpy(out, start, static_cast<size_t>(n));
        out[n] = '\0';
        length += n;
    }
    MemoryManager::Free(start);
}

// Stand-in until the interpreter's value printer is linked in.
__attribute__((weak)) void RValue_ToText(char*&, char*&, int32_t&, const RValue*) {}
