// Threads of the platform layer: start, join, names and identity.
#pragma once

#include <cstdint>
#include <functional>

namespace os {

using ThreadFunc = void* (*)(void*);

struct ThreadHandle {
    unsigned long native = 0;  // pthread_t
    bool valid = false;
};

// Starts a thread running func(arg). Returns false and sets *error (errno
// value) when the thread could not be created.
bool Thread_Start(ThreadHandle* handle, ThreadFunc func, void* arg, int* error);
// Waits for the thread to end and invalidates the handle.
void Thread_Join(ThreadHandle* handle);

// Names the calling thread (cut to the 15 characters the kernel keeps).
void Thread_SetName(const char* name);
// The calling thread's name, or "" when it has none.
void Thread_GetName(char* out, int outSize);

// A small integer unique to the calling thread for its lifetime.
int64_t Thread_CurrentId();

// Number of hardware threads, at least 1.
int Thread_HardwareCount();
void Thread_Yield();

}  // namespace os
