// The host functions in force inside the library, with their defaults,
// the last-error text and the library's log helpers.
#pragma once

#include "audio/lib/QZAL.h"

#include <cstddef>

const QZAL_AllocatorFunctions& Host_Allocator();
const QZAL_FilesystemFunctions& Host_Filesystem();
const QZAL_LoggingFunctions& Host_Logging();
const QZAL_MutexFunctions& Host_Mutex();
const QZAL_ThreadFunctions& Host_Thread();

inline void* Host_Alloc(size_t size) { return Host_Allocator().alloc(size); }
inline void Host_Free(void* p) { Host_Allocator().free(p); }
#define QZAL_LOG(level, ...) Host_Logging().log((level), __VA_ARGS__)

// Formats the message into the last-error buffer (1023 characters at most)
// and returns code.
int32_t QZAL_Fail(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The refusals that many entry points share.
inline int32_t Audio_NullArgument() { return QZAL_Fail(QZAL_NULL_ARGUMENT, "A given parameter was nullptr\n"); }
inline int32_t Audio_NoBus()
{
    return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Handle did not map to an existing audio bus\n");
}

// The library's lock around a host mutex.
class HostLock {
public:
    explicit HostLock(void* mutex) : m_mutex(mutex) { Host_Mutex().lock(m_mutex); }
    ~HostLock() { Host_Mutex().unlock(m_mutex); }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    void* m_mutex;
};
