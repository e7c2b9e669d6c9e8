// A small exclusive lock for very short critical sections, such as the
// allocator's list pops: taking it when free is one atomic exchange and
// releasing it one more; a waiter spins briefly, then sleeps in the kernel.
// Constant-initialised, so it works before any constructor has run.
#pragma once

#include <atomic>
#include <cstdint>

namespace os {

class SlimLock {
public:
    constexpr SlimLock() = default;
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

    void Lock()
    {
        uint32_t expected = kFree;
        if (!m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            LockSlow();
    }

    bool TryLock()
    {
        uint32_t expected = kFree;
        return m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void Unlock()
    {
        if (m_state.exchange(kFree, std::memory_order_release) == kContended) Wake();
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kContended = 2;  // held, and someone may sleep on it
    static constexpr int kSpins = 100;

    void LockSlow();
    void Wake();

    std::atomic<uint32_t> m_state{kFree};
};

class SlimGuard {
public:
    explicit SlimGuard(SlimLock& l) : m_lock(l) { m_lock.Lock(); }
    ~SlimGuard() { m_lock.Unlock(); }
    SlimGuard(const SlimGuard&) = delete;
    SlimGuard& operator=(const SlimGuard&) = delete;

private:
    SlimLock& m_lock;
};

// One step of a busy wait: tells the processor we are spinning.
inline void SpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace os
