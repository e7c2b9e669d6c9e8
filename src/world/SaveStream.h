// Typed writes and reads of a game save over a buffer of the data
// structures (through Game_SaveHooks). The reader stops at the first field
// that is not there: every later read gives 0 and the offset of the first
// failure is kept, so a record is read or walked without a test per field.
// For the world's own files.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <string>

class IBuffer;

class SaveWriter {
public:
    explicit SaveWriter(IBuffer* buffer);
    void S32(int32_t value);
    void U32(uint32_t value);
    void F32(float value);
    void F64(double value);
    void Bool(bool value) { S32(value ? 1 : 0); }
    void Str(const std::string& text);
    void Value(const RValue& value);
    IBuffer* Buffer() const { return m_buffer; }

private:
    IBuffer* m_buffer;
    void (*m_write)(IBuffer* buffer, int32_t type, double value);
};

class SaveReader {
public:
    explicit SaveReader(IBuffer* buffer);
    int32_t S32();
    uint32_t U32();
    float F32();
    double F64();
    bool Bool() { return S32() != 0; }
    std::string Str();
    // A count of records of at least bytesEach bytes: 0 and a failure when
    // it is negative or more than the bytes left could hold.
    int32_t Count(int32_t bytesEach);
    // One value record into out (which holds nothing counted); false, and a
    // failure, when it is damaged: out then holds nothing to free.
    bool Value(RValue* out);
    // Walks one value record.
    void SkipValue();
    // Walks as many of count variable records (id, value) at once as the
    // buffer's owner can vouch for; how many. The rest, from the first it
    // left, are for the walk field by field.
    int32_t SkipVariables(int32_t count);
    // The next n bytes at once, the position past them, where the buffer
    // holds them all as they are; null, with nothing read, where they must
    // be read field by field.
    const uint8_t* Block(int32_t n);
    // Walks a section with its owner's walk (false: damaged); an owner that
    // is not there leaves nothing to walk.
    void Skip(bool (*walk)(IBuffer* buffer));
    // Records a failure at the position unless one came first.
    void Fail();
    bool Ok() const { return m_failedAt < 0; }
    int32_t FailedAt() const { return m_failedAt; }
    int32_t Position() const;
    IBuffer* Buffer() const { return m_buffer; }

private:
    double Number(int32_t type);
    template <class T>
    T Field(int32_t type);

    IBuffer* m_buffer;
    const uint8_t* (*m_take)(IBuffer* buffer, int32_t n);
    int32_t m_failedAt = -1;
};
