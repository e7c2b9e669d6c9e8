// Clocks and sleeps of the platform layer. Times are microseconds.
#pragma once

#include <cstdint>

namespace os {

// The clock seam: tests run timing code on a virtual clock by filling it.
struct ClockHooks {
    // Unfilled: CLOCK_MONOTONIC.
    int64_t (*nanos)() = nullptr;
    // Unfilled: clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME), resumed after EINTR.
    void (*sleepUntilNanos)(int64_t deadline) = nullptr;
};
ClockHooks& Clock_Hooks();

// Microseconds on a monotonic clock with an arbitrary origin.
int64_t Clock_Micros();
// Nanoseconds on the same clock.
int64_t Clock_Nanos();
// Microseconds since the Unix epoch (wall clock).
int64_t Clock_WallMicros();

// The sleeps follow the clock seam.
void Sleep_Micros(int64_t micros);
void Sleep_Millis(int64_t millis);
// Sleeps until the monotonic clock reads the given microsecond value.
void Sleep_UntilMicros(int64_t deadline);

}  // namespace os
