// Engine threads: an OS thread with a stop request, a wake-up condition and
// the function it runs.
#pragma once

#include "os/Condition.h"
#include "os/Locks.h"
#include "os/OsThread.h"

#include <atomic>
#include <cstdint>

class CThread {
public:
    // The thread function receives its own CThread.
    using Func = int64_t (*)(CThread* thread);

    CThread();
    // Waits for a started thread to end before freeing it.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // False when the OS refused the thread (LastError() tells why) or the
    // object already runs a thread that nobody has waited for.
    bool Start(Func func, void* userData);
    // Wakes the thread when it sleeps in WaitForWake.
    void Wake();
    // Sets the stop request, then wakes the thread so that it sees it.
    void RequestStop();
    bool StopRequested();

    // Run by the thread itself: sleeps until woken, asked to stop or the
    // time runs out. keepWaiting (may be null) is asked under the wake lock
    // first, so a Wake that follows a "keep waiting" answer is never lost.
    void WaitForWake(int64_t millis, bool (*keepWaiting)(void* context), void* context);
    // Waits for the thread function to return. Not for the thread itself.
    void WaitForExit();
    // Waits for the thread and frees the object.
    void Destroy() { delete this; }

    bool IsRunning() const { return m_running.load() != 0; }
    bool IsWaiting() const { return m_waiting.load() != 0; }
    void* UserData() const { return m_userData; }
    uint32_t LastError() const { return m_lastError; }

private:
    struct WakeRecord {
        os::CriticalSection lock;
        std::atomic<int32_t> waiters{0};
        os::Condition condition;
    };

    static void* ThreadProc(void* self);

    os::ThreadHandle m_handle;
    uint32_t m_lastError = 0;
    uint8_t m_stopRequested = 0;  // under m_stopLock
    std::atomic<uint8_t> m_running{0};
    std::atomic<uint8_t> m_waiting{0};  // written under the wake lock
    void* m_userData = nullptr;
    Func m_func = nullptr;
    os::CriticalSection m_stopLock{os::CriticalSection::kDefaultSpinCount};
    WakeRecord* m_wake = nullptr;
};

// --- Main-thread marker -----------------------------------------------------
//
// The init sequence stores the marker in a thread-local slot of the main
// thread. Code that may only run there checks it, prints a warning with a
// reason on the debug console elsewhere, and carries on.

constexpr uint32_t kMainThreadMarker = 0x1337C0DEu;

// Constant-initialised, so reading it is a plain thread-local load (no
// initialisation check): the interpreter asks at every code run.
extern constinit thread_local uint32_t t_threadMarker;

void Thread_MarkMainThread();
inline bool Thread_IsMainThread() { return t_threadMarker == kMainThreadMarker; }
// Prints "THREAD SAFETY ERROR, this code can only be executed on the main
// thread:" with the reason when not on the main thread. Returns whether the
// caller is on the main thread.
bool Thread_CheckMainThread(const char* reason);
