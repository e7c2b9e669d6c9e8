#include "ds/SaveRecord.h"

#include "ds/Buffer.h"

#include <algorithm>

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

int32_t RecordReader::S32() { return static_cast<int32_t>(Number(eBuffer_S32)); }
int16_t RecordReader::S16() { return static_cast<int16_t>(Number(eBuffer_S16)); }
uint32_t RecordReader::U32() { return static_cast<uint32_t>(Number(eBuffer_U32)); }
float RecordReader::F32() { return static_cast<float>(Number(eBuffer_F32)); }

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
