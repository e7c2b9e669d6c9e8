// The OpenGL driver keeps allocations for the life of the process and is
// unloaded before the leak checker runs, so its blocks show up as leaks from
// an unknown module. Allocations made inside this scope are not reported.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
struct IgnoreDriverLeaks {
    IgnoreDriverLeaks() { __lsan_disable(); }
    ~IgnoreDriverLeaks() { __lsan_enable(); }
};
#else
struct IgnoreDriverLeaks {};
#endif
