// Manual poisoning for the AddressSanitizer build. The allocator marks its
// own free cells, slab and block headers unaddressable, so that a stray
// access into them is caught as one into a block of the runtime heap would
// be. In every other build these calls are nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define RAVLIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RAVLIN_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef RAVLIN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>

inline constexpr bool kMemoryPoisoning = true;
inline void Memory_Poison(const void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
inline void Memory_Unpoison(const void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
// Not inlined into checked code, or the check would come back with it.
#define MEMORY_UNCHECKED __attribute__((no_sanitize_address, noinline))
#else
inline constexpr bool kMemoryPoisoning = false;
inline void Memory_Poison(const void*, size_t) {}
inline void Memory_Unpoison(const void*, size_t) {}
#define MEMORY_UNCHECKED
#endif

// Reads of the allocator's own bookkeeping, which may lie in poisoned
// memory (a free cell's link, a header), or below a pointer that the
// allocator did not make.
MEMORY_UNCHECKED inline void* Memory_LoadPointer(const void* at) { return *static_cast<void* const*>(at); }
MEMORY_UNCHECKED inline void Memory_StorePointer(void* at, void* value) { *static_cast<void**>(at) = value; }
MEMORY_UNCHECKED inline uint32_t Memory_LoadWord(const void* at) { return *static_cast<const uint32_t*>(at); }
