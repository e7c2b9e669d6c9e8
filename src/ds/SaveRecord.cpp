#include "ds/SaveRecord.h"

#include "ds/Buffer.h"

#include <algorithm>
#include <cstring>

int64_t Buffer_BytesLeft(const IBuffer* b)
{
    if (b->m_type == BUFFER_WRAP) return b->m_size;
    return std::max<int64_t>(0, int64_t(b->m_size) - b->m_position);
}

namespace {

void WriteNumber(IBuffer* b, int32_t type, double value)
{
    const RValue v = {{value}, 0, RV_NUMBER};
    b->WriteTyped(type, &v);
}

}  // namespace

void Record_WriteS32(IBuffer* b, int32_t value) { WriteNumber(b, eBuffer_S32, value); }
void Record_WriteS16(IBuffer* b, int16_t value) { WriteNumber(b, eBuffer_S16, value); }
void Record_WriteU32(IBuffer* b, uint32_t value) { WriteNumber(b, eBuffer_U32, value); }
void Record_WriteF32(IBuffer* b, float value) { WriteNumber(b, eBuffer_F32, value); }

RecordReader::~RecordReader() { RValue_Free(&m_field); }

double RecordReader::Number(int32_t type)
{
    if (!m_ok) return 0;
    RValue_Free(&m_field);
    m_field = RValue{{0.0}, 0, RV_NUMBER};
    if (m_buffer->ReadTyped(type, &m_field) != 0) m_ok = false;
    if (!m_ok) return 0;
    switch (RValue_GetKind(&m_field)) {
    case RV_INT32: return m_field.i32;
    case RV_INT64: return static_cast<double>(m_field.i64);
    default: return m_field.real;
    }
}

namespace {

// A record has a field or more for each element of a room: in a buffer that
// neither wraps nor aligns (nor holds bytes only) the field is taken
// straight from the bytes; false where the typed read must decide.
template <class T>
bool TakeField(IBuffer* b, T* value)
{
    if (b->m_type == BUFFER_WRAP || b->m_type == BUFFER_FAST || b->m_alignment != 1 || b->m_position < 0) return false;
    if (int64_t(b->m_position) + int64_t(sizeof(T)) > b->m_size) return false;
    memcpy(value, b->m_data + b->m_position, sizeof(T));
    b->m_position += static_cast<int32_t>(sizeof(T));
    return true;
}

}  // namespace

template <class T>
T RecordReader::Field(int32_t type)
{
    T value;
    if (m_ok && TakeField(m_buffer, &value)) return value;
    return static_cast<T>(Number(type));
}

int32_t RecordReader::S32() { return Field<int32_t>(eBuffer_S32); }
int16_t RecordReader::S16() { return Field<int16_t>(eBuffer_S16); }
uint32_t RecordReader::U32() { return Field<uint32_t>(eBuffer_U32); }
float RecordReader::F32() { return Field<float>(eBuffer_F32); }

const std::string& RecordReader::String()
{
    m_text.clear();
    if (!m_ok) return m_text;
    RValue_Free(&m_field);
    m_field = RValue{{0.0}, 0, RV_NUMBER};
    // Without a NUL the buffer takes the text to its end and steps past it.
    if (m_buffer->ReadTyped(eBuffer_String, &m_field) != 0 || m_buffer->m_position > m_buffer->m_size) {
        m_ok = false;
        return m_text;
    }
    if (RValue_GetKind(&m_field) == RV_STRING && m_field.str && m_field.str->text) m_text = m_field.str->text;
    return m_text;
}

bool RecordReader::Count(int64_t count, int32_t bytesEach)
{
    if (m_ok && (count < 0 || count > Buffer_BytesLeft(m_buffer) / bytesEach)) m_ok = false;
    return m_ok;
}
