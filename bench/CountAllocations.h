// Counts every allocation of the program: the allocation functions are
// wrapped by the linker (-Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,
// --wrap=_Znwm,--wrap=_Znam). Included by one file of a benchmark.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

std::atomic<int64_t> g_allocations{0};

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void* __real__Znwm(size_t);
void* __real__Znam(size_t);
void* __wrap_malloc(size_t n)
{
    ++g_allocations;
    return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t s)
{
    ++g_allocations;
    return __real_calloc(n, s);
}
void* __wrap_realloc(void* p, size_t n)
{
    ++g_allocations;
    return __real_realloc(p, n);
}
void* __wrap__Znwm(size_t n)
{
    ++g_allocations;
    return __real__Znwm(n);
}
void* __wrap__Znam(size_t n)
{
    ++g_allocations;
    return __real__Znam(n);
}
}
