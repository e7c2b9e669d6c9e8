/*
 * Runs a function on an OS thread that can sleep until woken and be asked to stop. Start creates
 * the wake record and the thread, ThreadProc calls the function, and WaitForExit joins it.
 * m_waiting, changed under the wake lock, is the signal between Wake and WaitForWake.
 */
#include "core/EngineThread.h"

#include "core/DebugConsole.h"
#include "os/Clock.h"

#include <cerrno>

CThread::CThread() = default;

CThread::~CThread()
{
    // The thread may still use m_wake, so the join comes before the delete.
    WaitForExit();
    delete m_wake;
}

bool CThread::Start(Func func, void* userData)
{
    if (m_handle.valid) {
        m_lastError = EBUSY;
        return false;
    }
    m_func = func;
    m_userData = userData;
    // Set before the thread starts; set afterwards, it could overwrite the 0 a short thread had
    // already stored.
    m_running = 1;
    // The wake record exists before the thread does, so the thread can sleep
    // on it from its first instruction.
    if (!m_wake) m_wake = new WakeRecord;
    int error = 0;
    if (!os::Thread_Start(&m_handle, &ThreadProc, this, &error)) {
        m_lastError = static_cast<uint32_t>(error);
        m_running = 0;
        return false;
    }
    return true;
}

void* CThread::ThreadProc(void* self)
{
    auto* thread = static_cast<CThread*>(self);
    thread->m_func(thread);
    thread->m_running = 0;
    return nullptr;
}

void CThread::Wake()
{
    if (!m_wake) return;
    m_wake->waiters.fetch_add(1);
    {
        os::CriticalGuard guard(m_wake->lock);
        if (m_waiting.load()) {
            m_wake->condition.WakeOne();
            // Clearing the flag is what ends the sleeper's loop; a condition that returns without
            // it sleeps again.
            m_waiting = 0;
        }
    }
    m_wake->waiters.fetch_sub(1);
}

void CThread::RequestStop()
{
    // Flag first: a thread that checks it under the wake lock and then
    // sleeps is still woken by the Wake below.
    {
        os::CriticalGuard guard(m_stopLock);
        m_stopRequested = 1;
    }
    Wake();
}

bool CThread::StopRequested()
{
    os::CriticalGuard guard(m_stopLock);
    return m_stopRequested != 0;
}

void CThread::WaitForWake(int64_t millis, bool (*keepWaiting)(void*), void* context)
{
    if (!m_wake) return;
    os::CriticalGuard guard(m_wake->lock);
    // Takes m_stopLock inside the wake lock. RequestStop releases m_stopLock before calling Wake,
    // so the two are never nested the other way round.
    if (StopRequested() || (keepWaiting && !keepWaiting(context))) return;
    m_waiting = 1;
    const int64_t deadline = os::Clock_Micros() + millis * 1000;
    while (m_waiting.load()) {
        int64_t left = deadline - os::Clock_Micros();
        if (left <= 0) break;
        // Rounded up: 1 microsecond left waits 1 ms, not 0, which would spin.
        m_wake->condition.WaitMillis(m_wake->lock, (left + 999) / 1000);
    }
    m_waiting = 0;
}

void CThread::WaitForExit()
{
    os::Thread_Join(&m_handle);
}

// --- Main-thread marker -------------------------------------------------------

constinit thread_local uint32_t t_threadMarker = 0;

void Thread_MarkMainThread() { t_threadMarker = kMainThreadMarker; }

bool Thread_CheckMainThread(const char* reason)
{
    if (Thread_IsMainThread()) return true;
    g_DebugConsole.Output("THREAD SAFETY ERROR, this code can only be executed on the main thread:\n%s\n", reason);
    return false;
}
