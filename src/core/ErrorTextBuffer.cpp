/*
 * Formats each piece into a shared scratch, then appends it to a heap text that grows on demand.
 * Output and Printf only forward to PrintfV, which returns the bytes added, or 0 when nothing was
 * appended.
 */
#include "core/ErrorTextBuffer.h"

#include "core/MemoryManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// One scratch for every buffer: the error path runs on the main thread only.
char g_scratch[ErrorTextBuffer::kScratchBytes];

}  // namespace

ErrorTextBuffer::ErrorTextBuffer()
    : m_capacity(kInitialCapacity),
      m_text(static_cast<char*>(MM_ALLOC(kInitialCapacity)))
{
}

ErrorTextBuffer::~ErrorTextBuffer()
{
    MemoryManager::Free(m_text);
}

int ErrorTextBuffer::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = PrintfV(format, args);
    va_end(args);
    return n;
}

int ErrorTextBuffer::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = PrintfV(format, args);
    va_end(args);
    return n;
}

int ErrorTextBuffer::PrintfV(const char* format, va_list args)
{
    if (!m_text || !format) return 0;
    vsnprintf(g_scratch, sizeof g_scratch, format, args);
    // vsnprintf returns the untruncated length, so the bytes stored are counted instead: a
    // 20,000-byte piece adds 16,383.
    uint32_t added = static_cast<uint32_t>(strlen(g_scratch));
    // With length 102,000 and 500 added, 102,502 passes 102,400, so the capacity becomes 103,924.
    if (m_length + added + 2 >= m_capacity) {
        uint32_t capacity = m_capacity + added + 1024;
        auto* text = static_cast<char*>(MemoryManager::ReAlloc(m_text, capacity));
        if (!text) return 0;  // the failure was raised; keep what we have
        m_text = text;
        m_capacity = capacity;
    }
    memcpy(m_text + m_length, g_scratch, added + 1);
    m_length += added;
    return static_cast<int>(added);
}
