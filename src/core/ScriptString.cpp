#include "core/ScriptString.h"

#include "core/Error.h"
#include "core/MemoryManager.h"

#include <climits>
#include <cstring>

namespace {

char* AllocText(size_t bytes, bool clear)
{
    return static_cast<char*>(MemoryManager::AllocOrRaise(bytes, __FILE__, __LINE__, clear));
}

// Where a record made with its text in one block keeps the text.
char* InlineText(ScriptString* s) { return reinterpret_cast<char*>(s + 1); }

}  // namespace

ScriptString* ScriptString_Create(const char* text)
{
    if (!text) {
        auto* s = static_cast<ScriptString*>(MemoryManager::AllocOrRaise(sizeof(ScriptString), __FILE__, __LINE__, true));
        if (s) s->refCount.store(1, std::memory_order_relaxed);
        return s;
    }
    const size_t n = strlen(text);
    if (n >= INT32_MAX) {
        Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                    static_cast<unsigned long long>(n) + 1);
        return nullptr;
    }
    // The text follows the record in the same block: one allocation.
    auto* s = static_cast<ScriptString*>(
        MemoryManager::AllocOrRaise(sizeof(ScriptString) + n + 1, __FILE__, __LINE__, false));
    if (!s) return nullptr;
    s->text = InlineText(s);
    memcpy(s->text, text, n + 1);
    s->refCount.store(1, std::memory_order_relaxed);
    s->length = static_cast<int32_t>(n);
    return s;
}

void ScriptString_InitWithLength(ScriptString* s, int32_t length)
{
    // A negative length would mark the new buffer as not owned and leak it.
    if (length < 0) length = 0;
    s->text = AllocText(static_cast<size_t>(length) + 1, false);
    s->length = s->text ? length : 0;
    // Terminated in advance, so a caller that fills exactly length bytes
    // leaves a proper text.
    if (s->text) s->text[length] = '\0';
    s->refCount.store(1, std::memory_order_relaxed);
}

void ScriptString_Destroy(ScriptString* s)
{
    if (s->length >= 0 && s->text != InlineText(s)) MemoryManager::Free(s->text);
    s->text = nullptr;
    s->length = 0;
    MemoryManager::Free(s);
}
