// The buffers of game saves: the world writes and reads its saves through
// these, in the buffer table's slots and the save area's files.
#include "ds/GameSaveBuffers.h"

#include "ds/BufferTable.h"
#include "ds/SaveRecord.h"
#include "ds/ValueRecords.h"
#include "ds/VirtualKeyRecords.h"
#include "platform/Files.h"
#include "vm/ValueMakers.h"
#include "world/GameSaveHooks.h"

#include <cstring>

namespace {

int32_t NewBuffer(int32_t size) { return Buffer_Create(size, BUFFER_GROW, 1); }

int32_t LoadFile(const char* name, std::string* resolved)
{
    *resolved = File_FindForReading(name);
    if (resolved->empty()) return -1;
    int32_t length = 0;
    uint8_t* bytes = File_LoadWhole(*resolved, &length);
    if (!bytes) return -1;
    return Buffer_CreateFromMemory(bytes, length, true, BUFFER_GROW, 1);
}

void SaveFile(IBuffer* buffer, const char* name) { File_SaveWhole(name, buffer->m_data, buffer->m_position); }

void Write(IBuffer* buffer, int32_t type, double value)
{
    const RValue v = {{value}, 0, RV_NUMBER};
    buffer->WriteTyped(type, &v);
}

bool Read(IBuffer* buffer, int32_t type, double* value)
{
    RValue field = {{0.0}, 0, RV_NUMBER};
    if (buffer->ReadTyped(type, &field) != 0) return false;
    switch (RValue_GetKind(&field)) {
    case RV_INT32: *value = field.i32; break;
    case RV_INT64: *value = static_cast<double>(field.i64); break;
    default: *value = field.real; break;
    }
    return true;
}

void WriteString(IBuffer* buffer, const char* text) { buffer->WriteString(text); }

// The position a typed read starts at: the next multiple of the alignment.
int64_t AlignedPosition(const IBuffer* buffer)
{
    const int64_t a = buffer->m_alignment, phase = buffer->m_wrapPhase;
    if (a <= 1) return buffer->m_position;
    return ((buffer->m_position + phase + a - 1) & ~(a - 1)) - phase;
}

// The text up to its NUL, which must come before the end.
bool ReadString(IBuffer* buffer, std::string* text)
{
    const int64_t at = AlignedPosition(buffer);
    if (at < 0 || at >= buffer->m_size) return false;
    const void* end = memchr(buffer->m_data + at, 0, static_cast<size_t>(buffer->m_size - at));
    if (!end) return false;
    text->assign(reinterpret_cast<const char*>(buffer->m_data + at), static_cast<const uint8_t*>(end) - (buffer->m_data + at));
    buffer->m_position = static_cast<int32_t>(static_cast<const uint8_t*>(end) - buffer->m_data) + 1;
    return true;
}

}  // namespace

void GameSaveBuffers_Install()
{
    GameSaveHooks& h = Game_SaveHooks();
    h.findBuffer = Buffer_Get;
    h.newBuffer = NewBuffer;
    h.freeBuffer = Buffer_FreeSlot;
    h.loadFile = LoadFile;
    h.saveFile = SaveFile;
    h.write = Write;
    h.read = Read;
    h.writeString = WriteString;
    h.readString = ReadString;
    h.position = [](IBuffer* buffer) { return buffer->m_position; };
    h.seek = [](IBuffer* buffer, int32_t position) { buffer->Seek(0, position); };
    h.bytesLeft = [](IBuffer* buffer) { return static_cast<int32_t>(Buffer_BytesLeft(buffer)); };
    h.writeValue = RValue_WriteToBuffer;
    h.readValue = RValue_ReadFromBuffer;
    h.saveGlobals = Variable_Global_Save;
    h.loadGlobals = Variable_Global_Load;
    h.saveKeys = VirtualKeys_Save;
    h.loadKeys = VirtualKeys_Load;
    h.skipKeys = VirtualKeys_SkipRecord;
}
