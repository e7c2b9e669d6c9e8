/*
 * Catches fatal signals, lets the installed writer report them, removes the exit folder and ends
 * the process with code 1. The remaining functions are the pieces a writer builds its report from;
 * they work on bare descriptors and stack buffers.
 */
#include "os/CrashSignals.h"
#include "os/ExitFolder.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace os {

namespace {

CrashWriter g_writer = nullptr;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr unsigned kWriterSeconds = 5;
constexpr size_t kCopyBufferBytes = 4096;

void WriteBytes(int fd, const char* data, size_t left)
{
    // write may take only part of the data, so the loop goes on from where it stopped. An error or
    // a zero return drops the rest.
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n <= 0) return;
        data += n;
        left -= static_cast<size_t>(n);
    }
}

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
    // A writer stuck on a lock the fault left held must not keep the process alive.
    alarm(kWriterSeconds);
    if (g_writer) g_writer(signal, info ? info->si_addr : nullptr);
    ExitFolder_Remove();
    // _exit skips exit handlers and static destructors, which could trip over the state the fault
    // left.
    _exit(1);
}

}  // namespace

void CrashSignals_Install(CrashWriter writer)
{
    g_writer = writer;
    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    void* frames[4];
    backtrace(frames, 4);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = OnFatalSignal;
    // SA_RESETHAND restores the default action on entry, so the same fault inside the writer ends
    // the process instead of entering the handler again.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaction(s, &action, nullptr);
}

void CrashSignals_Write(int fd, const char* text) { WriteBytes(fd, text, strlen(text)); }

void CrashSignals_CopyFile(int fd, const char* path)
{
    const int from = open(path, O_RDONLY | O_CLOEXEC);
    if (from < 0) return;
    char buffer[kCopyBufferBytes];
    ssize_t n;
    while ((n = read(from, buffer, sizeof buffer)) > 0) WriteBytes(fd, buffer, static_cast<size_t>(n));
    close(from);
}

void CrashSignals_WriteBacktrace(int fd)
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
}

bool CrashSignals_NewUuid(char out[37])
{
    const int fd = open("/proc/sys/kernel/random/uuid", O_RDONLY);
    if (fd < 0) return false;
    // Asking for exactly 36 bytes leaves the kernel's line end unread and index 36 free for the
    // NUL.
    const ssize_t n = read(fd, out, 36);
    close(fd);
    if (n != 36) return false;
    out[36] = '\0';
    return true;
}

}  // namespace os
