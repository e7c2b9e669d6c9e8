// Locks of the platform layer.
//
// Both lock kinds can live in static storage and be used before any
// constructor has run: they are initialised as constants.
#pragma once

#include <pthread.h>
#include <cstdint>

namespace os {

// A reader-writer lock that is not re-entrant. Exclusive and shared modes.
class SRWLock {
public:
    constexpr SRWLock() = default;
    SRWLock(const SRWLock&) = delete;
    SRWLock& operator=(const SRWLock&) = delete;

    void LockExclusive() { pthread_rwlock_wrlock(&m_lock); }
    void UnlockExclusive() { pthread_rwlock_unlock(&m_lock); }
    void LockShared() { pthread_rwlock_rdlock(&m_lock); }
    void UnlockShared() { pthread_rwlock_unlock(&m_lock); }

private:
    pthread_rwlock_t m_lock = PTHREAD_RWLOCK_INITIALIZER;
};

// A re-entrant lock that spins a little before it sleeps. The spin count
// keeps the conventional encoding: the low 24 bits are the number of tries.
class CriticalSection {
public:
    static constexpr uint32_t kDefaultSpinCount = 0x80000400u;

    constexpr explicit CriticalSection(uint32_t spinCount = kDefaultSpinCount)
        : m_spins(spinCount & 0x00FFFFFFu) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    void Leave() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    uint32_t m_spins;
};

// Scope guards.
class ExclusiveGuard {
public:
    explicit ExclusiveGuard(SRWLock& l) : m_lock(l) { m_lock.LockExclusive(); }
    ~ExclusiveGuard() { m_lock.UnlockExclusive(); }
    ExclusiveGuard(const ExclusiveGuard&) = delete;
    ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;

private:
    SRWLock& m_lock;
};

class SharedGuard {
public:
    explicit SharedGuard(SRWLock& l) : m_lock(l) { m_lock.LockShared(); }
    ~SharedGuard() { m_lock.UnlockShared(); }
    SharedGuard(const SharedGuard&) = delete;
    SharedGuard& operator=(const SharedGuard&) = delete;

private:
    SRWLock& m_lock;
};

class CriticalGuard {
public:
    explicit CriticalGuard(CriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~CriticalGuard() { m_cs.Leave(); }
    CriticalGuard(const CriticalGuard&) = delete;
    CriticalGuard& operator=(const CriticalGuard&) = delete;

private:
    CriticalSection& m_cs;
};

}  // namespace os
