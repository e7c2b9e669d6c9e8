// Waiting for a condition without reading a clock: `done` is polled with a
// pause between polls, so giving up takes at least `seconds` however fast
// the machine is, and a slow machine only waits longer. Only a stuck
// program reaches the end. `done` may do a step of work before it answers
// (a tick, a collection).
#pragma once

#include <chrono>
#include <thread>

template <class Done>
bool WaitFor(Done done, int seconds = 60, std::chrono::milliseconds pause = std::chrono::milliseconds(50))
{
    const long long polls = seconds * 1000LL / pause.count();
    for (long long i = 0; i < polls; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(pause);
    }
    return done();
}
