/*
 * Reads the kernel clocks in nanoseconds and sleeps to absolute deadlines. A relative sleep
 * becomes a deadline on the clock that Clock_Nanos reads, so filled hooks redirect both the
 * reading and the sleeping together. Wall time bypasses the hooks.
 */
#include "os/Clock.h"

#include <cerrno>
#include <ctime>

namespace os {

namespace {

int64_t ReadNanos(clockid_t id)
{
    timespec ts;
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntilNanos(int64_t deadline)
{
    if (Clock_Hooks().sleepUntilNanos) {
        Clock_Hooks().sleepUntilNanos(deadline);
        return;
    }
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline / 1000000000);
    ts.tv_nsec = static_cast<long>(deadline % 1000000000);
    // The deadline is absolute, so starting again after a signal does not lengthen the sleep.
    // clock_nanosleep returns its error instead of setting errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

}  // namespace

ClockHooks& Clock_Hooks()
{
    static ClockHooks hooks;
    return hooks;
}

int64_t Clock_Nanos() { return Clock_Hooks().nanos ? Clock_Hooks().nanos() : ReadNanos(CLOCK_MONOTONIC); }
int64_t Clock_Micros() { return Clock_Nanos() / 1000; }
int64_t Clock_WallMicros() { return ReadNanos(CLOCK_REALTIME) / 1000; }

void Sleep_Micros(int64_t micros)
{
    if (micros <= 0) return;
    SleepUntilNanos(Clock_Nanos() + micros * 1000);
}

void Sleep_Millis(int64_t millis) { Sleep_Micros(millis * 1000); }

void Sleep_UntilMicros(int64_t deadline)
{
    if (deadline <= 0) return;
    SleepUntilNanos(deadline * 1000);
}

}  // namespace os
