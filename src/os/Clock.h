// Clocks and sleeps of the platform layer. Times are microseconds.
#pragma once

#include <cstdint>

namespace os {

// Microseconds on a monotonic clock with an arbitrary origin.
int64_t Clock_Micros();
// Nanoseconds on the same clock.
int64_t Clock_Nanos();
// Microseconds since the Unix epoch (wall clock).
int64_t Clock_WallMicros();

void Sleep_Micros(int64_t micros);
void Sleep_Millis(int64_t millis);
// Sleeps until the monotonic clock reads the given microsecond value.
void Sleep_UntilMicros(int64_t deadline);

}  // namespace os
