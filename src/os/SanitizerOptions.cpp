// Defaults for the address sanitizer's runtime in the checker build; the
// ASAN_OPTIONS environment variable still overrides each of them.
//
// The runtime's hook on the dynamic linker's thread-local lookup guesses
// the extent of a library's dynamic thread-local block from the 16 bytes
// before it when the block starts 16 bytes into a page, a layout the C
// library stopped using long ago. Now that block comes from the sanitized
// heap, so those bytes are the allocator's chunk header: the leak checker
// is handed a range of a few hundred gigabytes starting near address zero,
// and its tracer dies at exit ("Tracer caught signal 11"). The software
// OpenGL driver's compiler library hits this whenever its block lands
// there. Without the hook the blocks stay reachable all the same: the
// thread's control block points to its block table, which points to them.
#if defined(__SANITIZE_ADDRESS__)
#define RAVLIN_ASAN_DEFAULTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RAVLIN_ASAN_DEFAULTS 1
#endif
#endif

#ifdef RAVLIN_ASAN_DEFAULTS

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

// The system's D-Bus library, which SDL opens once a desktop session is
// reachable, keeps a block of its own to the end of the process: not ours,
// so the leak checker passes it by the library's name, however the program
// is started. Passed leaks are not listed on standard error, which the
// tests read.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

#endif
