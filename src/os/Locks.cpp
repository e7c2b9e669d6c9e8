/*
 * Tries the mutex m_spins times, pausing between tries, then blocks until it is free.
 */
#include "os/Locks.h"

namespace os {

void CriticalSection::Enter()
{
    for (uint32_t i = 0; i < m_spins; ++i) {
        if (pthread_mutex_trylock(&m_mutex) == 0) return;
        __builtin_ia32_pause();
    }
    pthread_mutex_lock(&m_mutex);
}

}  // namespace os
