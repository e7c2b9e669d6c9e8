// Waiting for a condition without reading a clock and without a time limit:
// `done` is polled, with a pause between polls, until it holds, so a test
// waits as long as the work it waits for takes on whatever machine runs it.
// A wait that never ends is a stuck program, stopped by CTest's per-test
// timeout. `done` may do a step of work before it answers (a tick, a
// collection). Waits on another process also end when that process does
// (`ChildEnded`), so the caller sees the failure at once.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

template <class Done>
void WaitFor(Done done, std::chrono::milliseconds pause = std::chrono::milliseconds(50))
{
    while (!done()) std::this_thread::sleep_for(pause);
}

// Whether the child process has ended; it is left for its parent to reap.
inline bool ChildEnded(pid_t pid)
{
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}
