/*
 * Answers the debugger's requests about containers, buffers and texture images, and writes one
 * value into a container when asked. The dump functions read a number of items, echo it and answer
 * in request order, with a single kDebugNone or -1 word where a known kind of item cannot be
 * given. Container dumps go through WriteDataStructure to a writer for each kind. Stores go
 * through Store to a cell lookup that counts positions the same way as those writers, so a
 * position seen in a dump can be sent back. A thread-local flag keeps the thread that sets it away
 * from surfaces and textures.
 */
#include "core/DebugConsole.h"
#include "core/GCOwnerStack.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "debug/DebugCommands.h"
#include "debug/DebugLink.h"
#include "ds/Buffer.h"
#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/DSGrid.h"
#include "ds/DSList.h"
#include "ds/DSMap.h"
#include "ds/DSPriority.h"
#include "ds/DSSequence.h"
#include "gfx/Graphics.h"
#include "gfx/Surface.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "vm/ValueMakers.h"

#include <algorithm>

namespace {

// Compared directly with the kind word of a request, so the numbers are part of the wire format.
// DS_GRID must stay the highest, because Debug_WriteDataStructures takes kind <= DS_GRID as the
// test for a known kind.
enum : uint32_t { DS_LIST = 0, DS_MAP = 1, DS_STACK = 2, DS_QUEUE = 3, DS_PRIORITY = 4, DS_GRID = 5 };
constexpr int32_t kRangeLimit = 50;
// Most cells a grid may have to be sent whole; a 20 by 20 grid just passes.
constexpr int64_t kWholeGridCells = 400;
constexpr int64_t kBlockBytes = 1024;
// Texture and surface id, width, height and byte count before an image's pixels.
constexpr size_t kImageHeaderBytes = 20;

// The range header; returns how many entries follow.
int32_t WriteRange(int32_t total, int32_t start, DebugReply& reply)
{
    int32_t count;
    // A negative start asks for the whole container and gets it only up to 50 entries; with 51 the
    // reply carries the total and a count of 0, and the entries must be asked for in ranges. With
    // a total of 120, start 100 gives 20 entries and start 120 gives none.
    if (start < 0) count = total <= kRangeLimit ? total : 0;
    else count = start >= total ? 0 : std::min(kRangeLimit, total - start);
    reply.U32(uint32_t(total));
    reply.U32(uint32_t(count));
    return count;
}

void WriteList(const CDSList* list, int32_t start, DebugReply& reply)
{
    const int32_t count = WriteRange(list->m_count, start, reply);
    // A negative start has done its work in WriteRange and here means entry 0.
    const int32_t from = std::max(start, 0);
    for (int32_t i = 0; i < count; ++i) Debug_WriteValue(list->m_entries[from + i], reply);
}

// From the top (the newest value) down.
void WriteStack(const CDSStack* stack, int32_t start, DebugReply& reply)
{
    const int32_t count = WriteRange(stack->m_count, start, reply);
    const int32_t from = std::max(start, 0);
    // With 5 values and start 1, the first index is 5 - 1 - 1 - 0 = 3, the second newest.
    for (int32_t i = 0; i < count; ++i) Debug_WriteValue(stack->m_entries[stack->m_count - 1 - from - i], reply);
}

void WriteQueue(const CDSQueue* queue, int32_t start, DebugReply& reply)
{
    // Live entries lie from m_head up to, but not including, m_tail. With head 3, tail 8 and start
    // 2, the total is 5 and the entries sent are 5, 6 and 7.
    const int32_t count = WriteRange(queue->m_tail - queue->m_head, start, reply);
    const int32_t from = queue->m_head + std::max(start, 0);
    for (int32_t i = 0; i < count; ++i) Debug_WriteValue(queue->m_entries[from + i], reply);
}

void WritePriority(const CDSPriority* priority, int32_t start, DebugReply& reply)
{
    const int32_t count = WriteRange(priority->m_count, start, reply);
    const int32_t from = std::max(start, 0);
    for (int32_t i = 0; i < count; ++i) {
        Debug_WriteValue(priority->m_values[from + i], reply);
        const RValue& p = priority->m_priorities[from + i];
        // A priority of another kind goes out as 0.0, so that an eight-byte figure follows each
        // value whatever the priority holds.
        reply.F64(RValue_GetKind(&p) == RV_NUMBER || RValue_GetKind(&p) == RV_BOOL ? p.real : 0.0);
    }
}

void WriteGrid(const CDSGrid* grid, int32_t start, DebugReply& reply)
{
    const int32_t width = std::max(grid->m_width, 0), height = std::max(grid->m_height, 0);
    reply.U32(uint32_t(width));
    reply.U32(uint32_t(height));
    int32_t first = 0, columns = 0;
    // For a grid, start is a column, not an entry: one whole column is sent per request, without
    // the 50-entry limit. A negative start asks for the whole grid, and a grid that is too large
    // answers with its size and 0 columns.
    if (start >= 0) {
        first = start;
        columns = start < width ? 1 : 0;
    } else if (grid->CellCount() <= kWholeGridCells) {
        columns = width;
    }
    reply.U32(uint32_t(columns));
    for (int32_t x = first; x < first + columns; ++x)
        for (int32_t y = 0; y < height; ++y) Debug_WriteValue(*grid->Cell(x, y), reply);
}

void WriteMapEntries(int32_t id, int32_t start, DebugReply& reply)
{
    // Held from the lookup to the last entry, so the map is found and walked under one lock.
    DSLockGuard lock;
    const CDSMap* map = g_DSMaps.At(id);
    if (!map) {
        reply.U32(kDebugNone);
        return;
    }
    const int32_t total = map->m_hash.count;
    const int32_t count = WriteRange(total, start, reply);
    int32_t skipped = 0, written = 0;
    map->ForEach([&](const DSMapEntry* entry) {
        if (written >= count) return;
        // The entries have no index to start from, so start counts entries to pass over in walk
        // order. MapCellOf counts in the same order.
        if (skipped < std::max(start, 0)) {
            ++skipped;
            return;
        }
        Debug_WriteValue(entry->key, reply);
        Debug_WriteValue(entry->value, reply);
        ++written;
    });
    for (int32_t i = written; i < count; ++i)
        g_DebugConsole.Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", total, start, count);
}

void WriteDataStructure(uint32_t kind, int32_t id, int32_t start, DebugReply& reply)
{
    // A writer that finds its container returns from here; a break means the id was not found, and
    // kDebugNone takes the place of the first size word. Maps send that word themselves because
    // their lookup happens under the lock. An unknown kind adds nothing.
    switch (kind) {
    case DS_LIST:
        if (const CDSList* list = g_DSLists.At(id)) return WriteList(list, start, reply);
        break;
    case DS_MAP: return WriteMapEntries(id, start, reply);
    case DS_STACK:
        if (const CDSStack* stack = g_DSStacks.At(id)) return WriteStack(stack, start, reply);
        break;
    case DS_QUEUE:
        if (const CDSQueue* queue = g_DSQueues.At(id)) return WriteQueue(queue, start, reply);
        break;
    case DS_PRIORITY:
        if (const CDSPriority* priority = g_DSPriorities.At(id)) return WritePriority(priority, start, reply);
        break;
    case DS_GRID:
        if (const CDSGrid* grid = g_DSGrids.At(id)) return WriteGrid(grid, start, reply);
        break;
    default: return;
    }
    reply.U32(kDebugNone);
}

// --- Setting one entry -----------------------------------------------------------------

// The cell at the position, or null when the position is outside the container.
RValue* CellOf(uint32_t kind, int32_t id, int32_t position, int32_t row, CDSContainer** owner)
{
    auto inside = [](int32_t p, int32_t n) { return p >= 0 && p < n; };
    switch (kind) {
    case DS_LIST:
        if (CDSList* c = g_DSLists.At(id); c && inside(position, c->m_count)) return *owner = c, &c->m_entries[position];
        break;
    case DS_STACK:
        // Position 0 is the top of the stack, as in WriteStack.
        if (CDSStack* c = g_DSStacks.At(id); c && inside(position, c->m_count))
            return *owner = c, &c->m_entries[c->m_count - 1 - position];
        break;
    case DS_QUEUE:
        if (CDSQueue* c = g_DSQueues.At(id); c && inside(position, c->m_tail - c->m_head))
            return *owner = c, &c->m_entries[c->m_head + position];
        break;
    case DS_PRIORITY:
        // Reaches the value only; the priority beside it keeps its old figure.
        if (CDSPriority* c = g_DSPriorities.At(id); c && inside(position, c->m_count))
            return *owner = c, &c->m_values[position];
        break;
    case DS_GRID:
        // Position is the column here; row is used by no other kind.
        if (CDSGrid* c = g_DSGrids.At(id); c && c->Inside(position, row)) return *owner = c, c->Cell(position, row);
        break;
    default: break;
    }
    return nullptr;
}

// Takes no lock itself: the caller must hold the container lock until it has finished with the
// returned cell. Only the value can be reached, not the key.
RValue* MapCellOf(int32_t id, int32_t position, CDSContainer** owner)
{
    CDSMap* map = g_DSMaps.At(id);
    if (!map || position < 0 || position >= map->m_hash.count) return nullptr;
    RValue* found = nullptr;
    int32_t at = 0;
    map->ForEach([&](DSMapEntry* entry) {
        if (at++ == position) found = &entry->value;
    });
    *owner = map;
    return found;
}

// Returns false, with nothing changed, when the container or the position does not exist.
bool Store(uint32_t kind, int32_t id, int32_t position, int32_t row, const RValue& value)
{
    CDSContainer* owner = nullptr;
    RValue* cell = kind == DS_MAP ? MapCellOf(id, position, &owner) : CellOf(kind, id, position, row, &owner);
    if (!cell) return false;
    // The old value is released before the copy overwrites the cell. The lookups hand back the
    // container as well as the cell because the copy is made with that container as owner.
    RValue_Free(cell);
    owner->NeedProxyFor(&value);
    DSOwnerScope scope(owner);
    RValue_Copy(cell, &value);
    return true;
}

// --- Textures -------------------------------------------------------------------------

thread_local bool t_offMainThread = false;

// On false nothing has been written, so the caller can put -1 where the texture id would stand.
// This is why each check, and the pixel read itself, comes before the first word of the reply.
bool WriteTexture(int32_t textureId, int32_t surfaceId, DebugReply& reply)
{
    if (t_offMainThread || !GR_HasDevice() || textureId < 0) return false;
    Graphics::Flush();
    const TexturePage* page = GR_Texture_Get(textureId, false, false, true, false);
    // The byte counts below take four bytes a pixel, which holds for RGBA8 only.
    if (!page || page->borrowed || !page->native || page->native->format != TEXFORMAT_RGBA8) return false;
    const int32_t w = page->native->width, h = page->native->height;
    // Tested before the pixels are read, so an image that will not fit costs no readback. The
    // product is taken in 64 bits: 16384 by 32768 pixels need 2147483648 bytes, one more than
    // int32_t can hold.
    if (!reply.Fits(kImageHeaderBytes + size_t(int64_t(w) * h * 4))) {
        reply.NoteLeftOut();
        return false;
    }
    uint8_t* pixels = Graphics::ReadTexturePixels(page->native, 0, 0, w, h);
    if (!pixels) return false;
    reply.S32(textureId);
    reply.S32(surfaceId);
    reply.U32(uint32_t(w));
    reply.U32(uint32_t(h));
    reply.U32(uint32_t(int64_t(w) * h * 4));
    reply.Raw(pixels, size_t(int64_t(w) * h * 4));
    // ReadTexturePixels leaves the buffer to its caller, so it is freed once Raw has taken the
    // bytes.
    MemoryManager::Free(pixels);
    return true;
}

}  // namespace

// The flag is thread_local, so this must be called on the poll thread itself; nothing here resets
// it.
void Debug_MarkPollThread() { t_offMainThread = true; }

void Debug_WriteDataStructures(DebugRequest& request, DebugReply& reply)
{
    const uint32_t n = request.Items(12);
    reply.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t kind = request.U32();
        const int32_t id = request.S32();
        const int32_t start = request.S32();
        reply.U32(kind);
        reply.S32(id);
        // The echo shows where the entries begin, so -1 is echoed as 0. The writer still gets the
        // raw start, since its sign chooses between whole and range.
        reply.S32(std::max(start, 0));
        // Left out, a container of a known kind is answered as one that does not exist.
        reply.Item([&] { WriteDataStructure(kind, id, start, reply); },
                   [&] {
                       if (kind <= DS_GRID) reply.U32(kDebugNone);
                   });
    }
}

void Debug_WriteBufferBlocks(DebugRequest& request, DebugReply& reply)
{
    const uint32_t n = request.Items(8);
    reply.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t index = request.S32();
        const uint32_t block = request.U32();
        reply.S32(index);
        IBuffer* buffer = Buffer_Get(index);
        // A buffer reached after the reply limit is answered just like one that does not exist.
        if (buffer && reply.Size() >= kDebugReplyLimit) {
            reply.NoteLeftOut();
            buffer = nullptr;
        }
        if (!buffer) {
            reply.U32(kDebugNone);
            continue;
        }
        const int64_t size = std::max(buffer->m_size, 0);
        reply.U32(uint32_t(size));
        reply.U32(uint32_t(buffer->m_type));
        reply.U32(uint32_t(buffer->m_alignment));
        reply.U32(uint32_t(buffer->m_position));
        // Widened before multiplying, because a large block number times 1024 does not fit in 32
        // bits.
        int64_t offset = int64_t(block) * kBlockBytes;
        // A block past the end falls back to the last one. With 2500 bytes and block 9, offset
        // 9216 becomes 2499 / 1024 * 1024 = 2048, and 452 bytes follow. An empty buffer gives
        // offset 0 and count 0.
        if (offset >= size) offset = size > 0 ? ((size - 1) / kBlockBytes) * kBlockBytes : 0;
        const int64_t count = std::min(kBlockBytes, size - offset);
        reply.U32(uint32_t(offset));
        reply.U32(uint32_t(count));
        if (count > 0 && buffer->m_data) reply.Raw(buffer->m_data + offset, size_t(count));
    }
}

void Debug_SetDataStructureValue(DebugRequest& request, DebugReply& reply)
{
    const uint32_t kind = request.U32();
    const int32_t id = request.S32();
    const int32_t position = request.S32();
    const int32_t row = request.S32();
    const uint32_t isString = request.U32();
    RValue value = {{0.0}, 0, RV_NUMBER};
    if (isString == 1) {
        const std::string text = request.String();
        RValue_SetString(&value, text.c_str());
    } else {
        value.real = request.F64();
    }
    bool stored = false;
    // A request that ends early stores nothing and is answered 0, as its value may be incomplete.
    if (!request.Truncated()) {
        if (kind == DS_MAP) {
            // Covers both the lookup and the store, as MapCellOf requires.
            DSLockGuard lock;
            stored = Store(kind, id, position, row, value);
        } else {
            stored = Store(kind, id, position, row, value);
        }
    }
    // Store made its own copy, so this one is released whether or not it was stored.
    RValue_Free(&value);
    reply.U32(stored ? 1 : 0);
}

void Debug_WriteTextureImages(DebugRequest& request, DebugReply& reply)
{
    const uint32_t n = request.Items(8);
    reply.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t id = request.S32();
        const uint32_t isTexture = request.U32();
        int32_t textureId = id, surfaceId = -1;
        if (isTexture == 0) {
            // A surface is sent through its texture. If it is missing, or this is the poll thread,
            // the texture id becomes -1, which WriteTexture refuses.
            const Surface* surface = t_offMainThread ? nullptr : GR_Surface_Get(id);
            textureId = surface ? surface->texture : -1;
            surfaceId = surface ? id : -1;
        }
        // An image begins with a texture id of 0 or more, so a first word of -1 tells the reader
        // that no size or pixels follow.
        if (!WriteTexture(textureId, surfaceId, reply)) reply.S32(-1);
    }
}
