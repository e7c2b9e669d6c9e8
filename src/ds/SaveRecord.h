// Saved-game records: typed writes of their fields, and checked reading.
// Each field goes through the
// buffer's typed read; a field the buffer cannot give, a string without its
// NUL before the end, or a count the bytes left cannot hold marks the
// reader failed, and from then on every read gives 0. The same reader walks
// a record to check it and reads it to apply it, so both see one layout.
// Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <string>

class IBuffer;

class RecordReader {
public:
    explicit RecordReader(IBuffer* buffer) : m_buffer(buffer) {}
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    bool Ok() const { return m_ok; }
    int32_t S32();
    int16_t S16();
    uint32_t U32();
    float F32();
    bool Bool() { return S32() != 0; }
    // The text before the NUL; empty once failed.
    const std::string& String();
    // Whether count items of at least bytesEach bytes each can still follow;
    // a negative count or one past the bytes left fails the reader.
    bool Count(int64_t count, int32_t bytesEach);
    // For damage the record's own rules find.
    void Fail() { m_ok = false; }

private:
    double Number(int32_t type);
    template <class T>
    T Field(int32_t type);

    IBuffer* m_buffer;
    bool m_ok = true;
    RValue m_field = {{0.0}, 0, RV_NUMBER};
    std::string m_text;
};

void Record_WriteS32(IBuffer* buffer, int32_t value);
void Record_WriteS16(IBuffer* buffer, int16_t value);
void Record_WriteU32(IBuffer* buffer, uint32_t value);
void Record_WriteF32(IBuffer* buffer, float value);

// What the buffer may still give from its position: a wrapping buffer reads
// on from its start, so its whole size counts.
int64_t Buffer_BytesLeft(const IBuffer* buffer);
