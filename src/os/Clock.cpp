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

timespec ToTimespec(int64_t micros)
{
    timespec ts;
    ts.tv_sec = static_cast<time_t>(micros / 1000000);
    ts.tv_nsec = static_cast<long>((micros % 1000000) * 1000);
    return ts;
}

}  // namespace

int64_t Clock_Nanos() { return ReadNanos(CLOCK_MONOTONIC); }
int64_t Clock_Micros() { return Clock_Nanos() / 1000; }
int64_t Clock_WallMicros() { return ReadNanos(CLOCK_REALTIME) / 1000; }

void Sleep_Micros(int64_t micros)
{
    if (micros <= 0) return;
    timespec ts = ToTimespec(micros);
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {}
}

void Sleep_Millis(int64_t millis) { Sleep_Micros(millis * 1000); }

void Sleep_UntilMicros(int64_t deadline)
{
    if (deadline <= 0) return;
    timespec ts = ToTimespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

}  // namespace os
