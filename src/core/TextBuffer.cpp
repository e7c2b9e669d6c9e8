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
    // The printer grows the text in place through the references; should it
    // raise half-way, data and capacity still describe the allocation and
    // the length leaves out the partial text.
    if (!Reserve(1)) return;
    char* pos = data + length;
    RValue_ToText(pos, data, capacity, value);
    length = static_cast<int32_t>(pos - data);
}
