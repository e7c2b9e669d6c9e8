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

// No spinning first: with more threads than free cores (the usual case for a
// game next to its audio and job threads) a spinner only delays the holder,
// and every spin count we measured lost to sleeping at once.
void SlimLock::LockSlow()
{
    // Mark the lock contended so that its holder wakes us on release.
    while (m_state.exchange(kContended, std::memory_order_acquire) != kFree)
        syscall(SYS_futex, Word(m_state), FUTEX_WAIT_PRIVATE, kContended, nullptr, nullptr, 0);
}

void SlimLock::Wake() { syscall(SYS_futex, Word(m_state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

}  // namespace os
