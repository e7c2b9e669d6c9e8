#include "os/SharedMemory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace os {

void* SharedMemory_Create(size_t size, int* fd, int* error)
{
    // No close-on-exec: the relaunched program finds the block by its number.
    const int d = memfd_create("ravlin-block", 0);
    if (d < 0 || ftruncate(d, static_cast<off_t>(size)) != 0) {
        *error = errno;
        if (d >= 0) close(d);
        return nullptr;
    }
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, d, 0);
    if (block == MAP_FAILED) {
        *error = errno;
        close(d);
        return nullptr;
    }
    *fd = d;
    return block;
}

void* SharedMemory_Map(int fd, size_t size, int* error)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = errno;
        return nullptr;
    }
    // A pipe, a terminal or a short file is not a block we handed over.
    if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) < size) {
        *error = EINVAL;
        return nullptr;
    }
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (block == MAP_FAILED) {
        *error = errno;
        return nullptr;
    }
    return block;
}

void SharedMemory_Unmap(void* block, size_t size)
{
    if (block) munmap(block, size);
}

}  // namespace os
