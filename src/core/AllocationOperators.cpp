// The global allocation operators: every object made with new comes from the
// memory manager. They sit in a file of their own so that a program linking
// the engine as a shared library still holds them itself (a definition in
// the program comes before any library's, the checkers' runtimes included).
//
// Every object made with new starts zeroed. A zero-byte request still gets a
// unique pointer, as the language requires.

#include "core/MemoryManager.h"
#include <cstddef>
#include <new>

namespace {

void* NewOrThrow(size_t size)
{
    void* p = MemoryManager::AllocOrRaise(size ? size : 1, __FILE__, __LINE__, true);
    if (!p) throw std::bad_alloc();  // the raise returned: errors are suppressed
    return p;
}

void* NewAligned(size_t size, std::align_val_t alignment) noexcept
{
    return MemoryManager::AllocAligned(size ? size : 1, static_cast<size_t>(alignment), true);
}

void* NewAlignedOrThrow(size_t size, std::align_val_t alignment)
{
    void* p = MemoryManager::AllocAlignedOrRaise(size ? size : 1, static_cast<size_t>(alignment));
    if (!p) throw std::bad_alloc();  // the raise returned: errors are suppressed
    return p;
}

}  // namespace

void* operator new(size_t size) { return NewOrThrow(size); }
void* operator new[](size_t size) { return NewOrThrow(size); }
// The raw allocator neither reports nor raises, so these give null on failure.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return MemoryManager::Alloc(size ? size : 1, __FILE__, __LINE__, true);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(size_t size, std::align_val_t alignment) { return NewAlignedOrThrow(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return NewAlignedOrThrow(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewAligned(size, alignment);
}

void operator delete(void* p) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, size_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, size_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
