/*
 * Holds the growth of the writer's block and the string and failure paths of the reader.
 */
#include "rollback/StateBytes.h"

#include "core/Error.h"

bool StateBytes::Grow(size_t n)
{
    size_t capacity = m_capacity ? m_capacity * 2 : 4096;
    while (capacity - m_size < n) capacity *= 2;
    // A separate pointer keeps the old block in m_data when realloc fails.
    auto* grown = static_cast<uint8_t*>(std::realloc(m_data, capacity));
    if (!grown) {
        Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n",
                    static_cast<unsigned long long>(capacity));
        return false;
    }
    m_data = grown;
    m_capacity = capacity;
    return true;
}

const char* StateReader::String()
{
    if (m_failed || m_position >= m_size) {
        Fail();
        return "";
    }
    const void* end = std::memchr(m_data + m_position, 0, m_size - m_position);
    if (!end) {
        Fail();
        return "";
    }
    const char* text = reinterpret_cast<const char*>(m_data + m_position);
    // Steps past the NUL, so the next read starts on the byte after it.
    m_position = static_cast<const uint8_t*>(end) - m_data + 1;
    return text;
}

void StateReader::Fail()
{
    // With nothing left, later reads fail as well and give zeros.
    m_position = m_size;
    if (m_failed) return;
    m_failed = true;
    Error_Raise("Invalid RValue in deserialisation.");
}
