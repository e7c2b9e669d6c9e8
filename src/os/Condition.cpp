#include "os/Condition.h"

#include <chrono>

namespace os {

namespace {

// Lets the standard condition variable lock and unlock a critical section.
struct CriticalLockable {
    CriticalSection& cs;
    void lock() { cs.Enter(); }
    void unlock() { cs.Leave(); }
};

}  // namespace

bool Condition::WaitMillis(CriticalSection& cs, int64_t millis)
{
    CriticalLockable lockable{cs};
    if (millis < 0) millis = 0;
    return m_cv.wait_for(lockable, std::chrono::milliseconds(millis)) == std::cv_status::no_timeout;
}

}  // namespace os
