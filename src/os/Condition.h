// Condition variable of the platform layer, used with os::CriticalSection.
#pragma once

#include "os/Locks.h"

#include <condition_variable>
#include <cstdint>

namespace os {

class Condition {
public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // The caller holds cs exactly once; it is released while sleeping and
    // held again on return. Returns false when the time ran out. Wake-ups
    // may be spurious: callers re-check their own state.
    bool WaitMillis(CriticalSection& cs, int64_t millis);

    void WakeOne() { m_cv.notify_one(); }

private:
    std::condition_variable_any m_cv;
};

}  // namespace os
