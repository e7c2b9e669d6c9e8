// The table of script buffers: ids, creation, deletion and the built-ins.
#pragma once

#include "ds/Buffer.h"

#include <cstdint>
#include <mutex>

extern IBuffer** g_Buffers;
extern int32_t g_BufferCount;
extern std::mutex g_BufferLock;

// A placeholder marks a slot between its allocation and its filling.
int32_t Buffer_AllocSlot();
// Raises the buffer-type message for types outside 0..4 (no slot taken).
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment);
// Stores a finished buffer in a new slot.
int32_t Buffer_Store(IBuffer* buffer);
IBuffer* Buffer_Get(int32_t id);
void Buffer_FreeSlot(int32_t id);
// Empties a slot, with the lock held; its buffer is the caller's.
void Buffer_EmptySlot(int32_t id);
// Every buffer and slot, without the lock or reference counts.
void Buffer_FreeAll();
// The buffer reference value (id -1 for none).
void Buffer_SetRef(RValue& out, int32_t id);

// The buffer check of the built-ins: the reference getter and range test,
// then "Illegal Buffer Index %d". Null when it failed (the raise returned).
IBuffer* Buffer_Arg(const RValue* args, int32_t index);

// The buffer built-ins that read vertex buffers, and the vertex buffer
// built-ins that follow the buffer ones, belong to the graphics device,
// which registers them through these entries: the first among the buffer
// built-ins in its place, the second after them. Unfilled: neither is
// registered.
struct BufferVertexHooks {
    void (*registerCopies)() = nullptr;
    void (*registerVertexFunctions)() = nullptr;
};
BufferVertexHooks& Buffer_VertexHooks();

void Buffer_InstallResourceTable();
void InitBufferFunctions();
// Registers the built-ins, fills the resource table and frees at game end.
void Buffer_Install();

// The asynchronous file requests (file BufferAsync.cpp).
void Buffer_RegisterAsync();
