#include "os/SlimLock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os {

namespace {

uint32_t* Word(std::atomic<uint32_t>& state)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    return reinterpret_cast<uint32_t*>(&state);
}

}  // namespace

// A short spin first: the sections this lock guards last a few dozen
// instructions, far less than a sleep and a wake. Kept short, because with
// more threads than free cores a spinner only delays the holder.
void SlimLock::LockSlow()
{
    for (int i = 0; i < kSpins; ++i) {
        SpinPause();
        if (m_state.load(std::memory_order_relaxed) == kFree && TryLock()) return;
    }
    // Mark the lock contended so that its holder wakes us on release.
    while (m_state.exchange(kContended, std::memory_order_acquire) != kFree)
        syscall(SYS_futex, Word(m_state), FUTEX_WAIT_PRIVATE, kContended, nullptr, nullptr, 0);
}

void SlimLock::Wake() { syscall(SYS_futex, Word(m_state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

}  // namespace os
