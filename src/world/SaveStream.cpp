/*
 * Moves the typed fields of a game save to and from a buffer through the functions in
 * Game_SaveHooks. Numbers are written as doubles with a type code; the reader copies their bytes
 * directly where it can and otherwise asks the hook for a double. The reader's shared state is
 * m_failedAt: once it is set, field reads leave the buffer alone and give zero or empty results.
 * The write and take hooks are copied on construction, so they must be filled in before a writer
 * or reader is made.
 */
#include "world/SaveStream.h"

#include "world/GameSaveHooks.h"

#include <cstring>

namespace {

// Buffer data types of the save's fields.
constexpr int32_t kU32 = 5, kS32 = 6, kF32 = 8, kF64 = 9;

}  // namespace

SaveWriter::SaveWriter(IBuffer* buffer) : m_buffer(buffer), m_write(Game_SaveHooks().write) {}

// A double holds every 32-bit whole number exactly, so one write signature serves all four number
// types.
void SaveWriter::S32(int32_t value) { m_write(m_buffer, kS32, value); }
void SaveWriter::U32(uint32_t value) { m_write(m_buffer, kU32, value); }
void SaveWriter::F32(float value) { m_write(m_buffer, kF32, value); }
void SaveWriter::F64(double value) { m_write(m_buffer, kF64, value); }
void SaveWriter::Str(const std::string& text) { Game_SaveHooks().writeString(m_buffer, text.c_str()); }
void SaveWriter::Value(const RValue& value) { Game_SaveHooks().writeValue(&value, m_buffer); }

SaveReader::SaveReader(IBuffer* buffer) : m_buffer(buffer), m_take(Game_SaveHooks().take) {}

int32_t SaveReader::Position() const { return Game_SaveHooks().position(m_buffer); }

void SaveReader::Fail()
{
    if (Ok()) m_failedAt = Position();
}

double SaveReader::Number(int32_t type)
{
    double value = 0;
    if (!Ok()) return 0;
    if (!Game_SaveHooks().read(m_buffer, type, &value)) {
        Fail();
        return 0;
    }
    return value;
}

// A save has tens of fields an instance: they are taken straight from the
// bytes wherever the buffer allows it.
template <class T>
T SaveReader::Field(int32_t type)
{
    if (!Ok()) return 0;
    if (const uint8_t* at = m_take ? m_take(m_buffer, sizeof(T)) : nullptr) {
        T value;
        memcpy(&value, at, sizeof value);
        return value;
    }
    return static_cast<T>(Number(type));
}

const uint8_t* SaveReader::Block(int32_t n)
{
    return Ok() && m_take ? m_take(m_buffer, n) : nullptr;
}

int32_t SaveReader::S32() { return Field<int32_t>(kS32); }
uint32_t SaveReader::U32() { return Field<uint32_t>(kU32); }
float SaveReader::F32() { return Field<float>(kF32); }
double SaveReader::F64() { return Field<double>(kF64); }

std::string SaveReader::Str()
{
    std::string text;
    if (Ok() && !Game_SaveHooks().readString(m_buffer, &text)) Fail();
    // A text that failed part way is dropped, so the caller gets an empty string and not a
    // fragment.
    return Ok() ? text : std::string();
}

int32_t SaveReader::Count(int32_t bytesEach)
{
    // Taken before the count is read, so that a refused count is reported at its own offset.
    const int32_t at = Position();
    const int32_t count = S32();
    if (!Ok()) return 0;
    // The product needs 64 bits: 0x10000000 records of 16 bytes would wrap to 0 in 32 and pass.
    if (count < 0 || int64_t(count) * bytesEach > Game_SaveHooks().bytesLeft(m_buffer)) {
        m_failedAt = at;
        return 0;
    }
    return count;
}

bool SaveReader::Value(RValue* out)
{
    RValue_SetUndefined(out);
    if (!Ok()) return false;
    const int32_t at = Position();
    if (Game_SaveHooks().readValue(out, m_buffer)) return true;
    RValue_Free(out);
    RValue_SetUndefined(out);
    m_failedAt = at;
    return false;
}

void SaveReader::SkipValue()
{
    bool (*skip)(IBuffer*) = Game_SaveHooks().skipValue;
    if (!skip) {
        RValue value;
        // Without a skip hook the value is read in full and released, which moves the position
        // just the same.
        if (Value(&value)) RValue_Free(&value);
        return;
    }
    if (!Ok()) return;
    const int32_t at = Position();
    if (!skip(m_buffer)) m_failedAt = at;
}

int32_t SaveReader::SkipVariables(int32_t count)
{
    int32_t (*skip)(IBuffer*, int32_t) = Game_SaveHooks().skipVariables;
    // An answer of 0 leaves all the records to the field by field walk.
    return Ok() && skip ? skip(m_buffer, count) : 0;
}

void SaveReader::Skip(bool (*walk)(IBuffer* buffer))
{
    if (!Ok() || !walk) return;
    const int32_t at = Position();
    if (!walk(m_buffer)) m_failedAt = at;
}
