// The maps, lists and buffers native extension libraries reach through
// their callback table.
#include "core/MemoryManager.h"
#include "ds/Buffer.h"
#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/DSList.h"
#include "ds/DSMap.h"
#include "platform/ExtensionCallbacks.h"
#include "vm/ValueMakers.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

int32_t MapCreate(int32_t count, const ExtensionMapPair* pairs)
{
    // A count of 0 or less gives an empty vector, so pairs is not read then. Without the test,
    // casting a negative count to size_t would ask for a huge allocation.
    std::vector<DSMapPair> converted(static_cast<size_t>(count > 0 ? count : 0));
    for (size_t i = 0; i < converted.size(); ++i) converted[i] = {pairs[i].key, pairs[i].number, pairs[i].text};
    return DSMap_CreateFromPairs(count, converted.data());
}

bool MapAddValue(int32_t index, const char* key, const RValue* value)
{
    // Held over both the lookup and the add, so that the map found is still the one written to.
    DSLockGuard lock;
    CDSMap* map = g_DSMaps.At(index);
    if (!map) return false;
    RValue keyValue;
    RValue_InitString(&keyValue, key);
    const bool added = map->Add(&keyValue, value);
    // The string value built for the key belongs to this function, so it is released whether or
    // not the add succeeded.
    RValue_Free(&keyValue);
    return added;
}

bool MapDestroy(int32_t index)
{
    DSLockGuard lock;
    // An index without a map gives false here, and DSMap_Destroy is called only for one that has a
    // map.
    if (!g_DSMaps.At(index)) return false;
    DSMap_Destroy(index);
    return true;
}

bool BufferGetContent(int32_t index, void** data, int32_t* size)
{
    // The bytes are copied while the lock is held, so the caller gets a snapshot that later writes
    // to the buffer do not change.
    std::lock_guard<std::mutex> lock(g_BufferLock);
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) return false;
    *size = buffer->m_usedSize;
    *data = nullptr;
    // An empty buffer still counts as found: it gives true with size 0 and null data. When no
    // buffer is found, neither output is written.
    if (*size > 0) {
        *data = MemoryManager::Alloc(static_cast<size_t>(*size), __FILE__, __LINE__, false);
        if (*data) memcpy(*data, buffer->m_data, static_cast<size_t>(*size));
    }
    return true;
}

int32_t BufferWriteContent(int32_t index, int32_t offset, const void* source, int32_t size, bool grow, bool wrap)
{
    std::lock_guard<std::mutex> lock(g_BufferLock);
    IBuffer* buffer = Buffer_Get(index);
    // A missing buffer gives -1, and otherwise the result is whatever Buffer_CopyFromMemory
    // returns.
    if (!buffer) return -1;
    return Buffer_CopyFromMemory(buffer, static_cast<const uint8_t*>(source), size, 0, size, offset, grow, wrap, false);
}

}  // namespace

void DS_InstallExtensionHooks()
{
    ExtensionDataHooks& h = Extension_DataHooks();
    h.mapCreate = MapCreate;
    h.mapAddReal = DSMap_AddReal;
    h.mapAddString = DSMap_AddString;
    h.mapAddValue = MapAddValue;
    h.mapDestroy = MapDestroy;
    h.mapClear = DSExt_MapClear;
    h.listCreate = DSExt_ListCreate;
    h.mapAddList = DSExt_MapAddList;
    h.listAddMap = DSExt_ListAddMap;
    h.listClear = DSExt_ListClear;
    h.listAddInt64 = DSExt_ListAddInt64;
    h.bufferCreate = Buffer_Create;
    h.bufferGetContent = BufferGetContent;
    h.bufferWriteContent = BufferWriteContent;
    h.bufferGet = [](int32_t index) -> void* { return Buffer_Get(index); };
    // The pointer must be one that bufferGet returned and not null, since this and bufferData cast
    // it straight back to IBuffer and read it.
    h.bufferPosition = [](void* buffer) { return static_cast<IBuffer*>(buffer)->m_position; };
    h.bufferData = [](void* buffer) -> void* { return static_cast<IBuffer*>(buffer)->m_data; };
}
