/*
 * Keeps the script buffers in one growable array of pointers and hands out their indices as ids. A
 * slot goes from null to a placeholder when reserved, then to a real buffer in Buffer_Store, and
 * back to null when freed, after which its id can be used again. Creation ends in Buffer_Store,
 * and built-ins turn an argument back into a buffer through Buffer_Arg. Reserving and freeing a
 * single slot take g_BufferLock, while lookups do not.
 */
#include "ds/BufferTable.h"

#include "core/Error.h"
#include "ds/FreeSlots.h"
#include "stdlib/ResourceTables.h"
#include "vm/ArgGetters.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

#include <algorithm>

IBuffer** g_Buffers = nullptr;
int32_t g_BufferCount = 0;
std::mutex g_BufferLock;

namespace {

// Non-null, so a reserved slot does not look empty, yet no real object: it must never be
// dereferenced or deleted, and Live rejects it.
IBuffer* const kTaken = reinterpret_cast<IBuffer*>(uintptr_t(1));

// Slots below this were handed out (in use or freed); the ones from it on
// never were. Freed ones wait in g_FreedBuffers.
int32_t g_BuffersHandedOut = 0;
FreeSlots g_FreedBuffers;

bool Live(int32_t id) { return id >= 0 && id < g_BufferCount && g_Buffers[id] && g_Buffers[id] != kTaken; }

void Counts(ResourceCounts* out)
{
    *out = ResourceCounts();
    out->allocated = g_BufferCount;
    for (int32_t i = 0; i < g_BufferCount; ++i) {
        if (!Live(i)) continue;
        ++out->live;
        out->maxIndex = i;
    }
}

}  // namespace

int32_t Buffer_AllocSlot()
{
    std::lock_guard<std::mutex> lock(g_BufferLock);
    if (!g_FreedBuffers.Empty()) {
        const int32_t id = g_FreedBuffers.TakeLowest();
        g_Buffers[id] = kTaken;
        return id;
    }
    // g_BufferCount is the capacity of the array, not the number of live buffers; it runs 32, 64,
    // 128 as the slots run out.
    if (g_BuffersHandedOut == g_BufferCount) {
        const int32_t grown = g_BufferCount ? g_BufferCount * 2 : 32;
        // Kept in a local until it is tested, so a failed growth leaves the table's pointer and
        // capacity as they were.
        auto** slots = static_cast<IBuffer**>(Mem_ReAlloc(g_Buffers, grown * int32_t(sizeof(IBuffer*))));
        if (!slots) return -1;
        g_Buffers = slots;
        g_BufferCount = grown;
    }
    g_Buffers[g_BuffersHandedOut] = kTaken;
    return g_BuffersHandedOut++;
}

int32_t Buffer_Store(IBuffer* buffer)
{
    const int32_t id = Buffer_AllocSlot();
    if (id < 0) {
        // The table takes ownership on entry, so callers must not touch the buffer after a -1.
        delete buffer;
        return -1;
    }
    g_Buffers[id] = buffer;
    return id;
}

int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment)
{
    if (type < BUFFER_FIXED || type > BUFFER_VBUFFER) {
        Error_Raise("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                    "buffer_vbuffer");
        return -1;
    }
    IBuffer* buffer = type == BUFFER_FAST ? new CBufferFast(size, alignment) : new CBuffer(size, type, alignment);
    if (!buffer->m_raw) {
        delete buffer;
        return -1;
    }
    return Buffer_Store(buffer);
}

int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment)
{
    IBuffer* buffer;
    if (type == BUFFER_FAST) {
        buffer = new CBufferFast(size, alignment);
        buffer->WriteBlock(eBuffer_U8, memory, size);
        // The fast buffer has its own storage and got the bytes by WriteBlock, so an owned block
        // is finished with here. The other types pass the block and the owns flag to
        // InitOverMemory.
        if (owns) Mem_Free(memory);
    } else {
        buffer = new CBuffer(0, type, alignment);
        buffer->InitOverMemory(memory, size, type, alignment, owns);
    }
    buffer->m_usedSize = size;
    return Buffer_Store(buffer);
}

BlockPool& Buffer_RecordPool()
{
    static BlockPool& pool = *new BlockPool(sizeof(IBuffer), kBufferRecordPoolKeep);
    return pool;
}

IBuffer* Buffer_Get(int32_t id) { return Live(id) ? g_Buffers[id] : nullptr; }

void Buffer_EmptySlot(int32_t id)
{
    // The null test keeps an id from entering the freed list twice, which would hand one slot to
    // two buffers.
    if (id < 0 || id >= g_BuffersHandedOut || !g_Buffers[id]) return;
    g_Buffers[id] = nullptr;
    g_FreedBuffers.Add(id);
}

void Buffer_FreeSlot(int32_t id)
{
    std::lock_guard<std::mutex> lock(g_BufferLock);
    if (id < 0 || id >= g_BufferCount) return;
    if (g_Buffers[id] != kTaken) delete g_Buffers[id];
    Buffer_EmptySlot(id);
}

void Buffer_FreeAll()
{
    for (int32_t i = 0; i < g_BufferCount; ++i) {
        if (g_Buffers[i] != kTaken) delete g_Buffers[i];
        Buffer_EmptySlot(i);
    }
}

void Buffer_SetRef(RValue& out, int32_t id)
{
    RValue_Free(&out);
    out.i64 = RefKind_MakeHandle(REFKIND_BUFFER, id);
    out.flags = 0;
    out.kind = RV_REF;
}

IBuffer* Buffer_Arg(const RValue* args, int32_t index)
{
    const int32_t id = QZGRefChecked(args, index, REFKIND_BUFFER, g_BufferCount, nullptr, false, false);
    if (id < 0 || id >= g_BufferCount) return nullptr;
    IBuffer* buffer = Buffer_Get(id);
    // The range test above uses the capacity, so with 32 slots and 3 buffers made, id 5 passes it
    // and raises this message.
    if (!buffer) Error_Raise("Illegal Buffer Index %d", id);
    return buffer;
}

void Buffer_InstallResourceTable()
{
    ResourceLookup& lookup = Resource_Lookup(RESOURCE_BUFFER);
    lookup.exists = Live;
    lookup.counts = Counts;
}
