/*
 * Wraps pthreads and a few Linux calls behind plain types. A handle's valid flag, set by a
 * successful start and cleared by a join, decides whether there is a thread to wait for.
 */
#include "os/OsThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace os {

bool Thread_Start(ThreadHandle* handle, ThreadFunc func, void* arg, int* error)
{
    pthread_t t;
    int rc = pthread_create(&t, nullptr, func, arg);
    if (rc != 0) {
        if (error) *error = rc;
        handle->valid = false;
        return false;
    }
    handle->native = t;
    handle->valid = true;
    return true;
}

void Thread_Join(ThreadHandle* handle)
{
    // Joining a pthread twice is undefined, so a second call on the same handle ends here.
    if (!handle->valid) return;
    pthread_join(static_cast<pthread_t>(handle->native), nullptr);
    handle->valid = false;
}

void Thread_SetName(const char* name)
{
    char cut[16];
    // pthread_setname_np rejects a name over 15 bytes instead of cutting it. strncpy adds no
    // terminator when the name fills the space, hence the next line.
    strncpy(cut, name ? name : "", sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    pthread_setname_np(pthread_self(), cut);
}

void Thread_GetName(char* out, int outSize)
{
    if (outSize <= 0) return;
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) name[0] = '\0';
    strncpy(out, name, static_cast<size_t>(outSize) - 1);
    out[outSize - 1] = '\0';
}

int64_t Thread_CurrentId()
{
    return static_cast<int64_t>(syscall(SYS_gettid));
}

int Thread_HardwareCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

void Thread_Yield()
{
    sched_yield();
}

}  // namespace os
