// Shared memory blocks that a program hands to a program it starts: an
// anonymous memory file whose descriptor survives exec.
#pragma once

#include <cstddef>

namespace os {

// A new anonymous block of `size` zero bytes, mapped for reading and
// writing; its descriptor is inherited by programs this process executes.
// Null (and *error the errno value) on failure.
void* SharedMemory_Create(size_t size, int* fd, int* error);
// Maps `size` bytes of an inherited block for writing; null (and *error)
// when the descriptor is not such a block or is too small.
void* SharedMemory_Map(int fd, size_t size, int* error);
void SharedMemory_Unmap(void* block, size_t size);

}  // namespace os
