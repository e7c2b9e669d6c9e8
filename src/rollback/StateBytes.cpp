#include "rollback/StateBytes.h"

#include "core/Error.h"

const char* StateReader::String()
{
    if (m_failed) return "";
    const void* end = std::memchr(m_data + m_position, 0, m_size - m_position);
    if (!end) {
        Fail();
        return "";
    }
    const char* text = reinterpret_cast<const char*>(m_data + m_position);
    m_position = static_cast<const uint8_t*>(end) - m_data + 1;
    return text;
}

void StateReader::Fail()
{
    m_position = m_size;
    if (m_failed) return;
    m_failed = true;
    Error_Raise("Invalid RValue in deserialisation.");
}
