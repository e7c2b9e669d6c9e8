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

}  // namespace

ScriptString* ScriptString_Create(const char* text)
{
    auto* s = static_cast<ScriptString*>(MemoryManager::AllocOrRaise(sizeof(ScriptString), __FILE__, __LINE__, true));
    if (!s) return nullptr;
    s->refCount.store(1, std::memory_order_relaxed);
    if (!text) return s;
    const size_t n = strlen(text);
    if (n >= INT32_MAX) {
        MemoryManager::Free(s);
        Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                    static_cast<unsigned long long>(n) + 1);
        return nullptr;
    }
    s->text = AllocText(n + 1, false);
    if (!s->text) return s;
    memcpy(s->text, text, n + 1);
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
    if (s->length >= 0) MemoryManager::Free(s->text);
    s->text = nullptr;
    s->length = 0;
    MemoryManager::Free(s);
}
