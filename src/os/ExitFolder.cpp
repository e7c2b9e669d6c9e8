#include "os/ExitFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace os {

namespace {

char g_path[kExitFolderMaxPath];
std::atomic<bool> g_guarded{false};
bool g_handlersInstalled = false;

// Interrupt and terminate have handlers of their own (below): the first
// becomes a quit request, whose orderly end removes the folder and still
// gives the game its end.
constexpr int kExitSignals[] = {SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// One pass over the open folder removing what it can; true when something
// went. Raw system calls only: this runs in signal handlers.
bool RemovePass(int dir, int depth)
{
    alignas(LinuxDirent64) char buffer[2048];
    bool removed = false;
    lseek(dir, 0, SEEK_SET);
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) return removed;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
            if (unlinkat(dir, name, 0) == 0) {
                removed = true;
                continue;
            }
            if (depth >= kExitFolderMaxDepth) continue;
            const int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            while (RemovePass(sub, depth + 1)) {
            }
            close(sub);
            if (unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = true;
        }
    }
}

// Async-signal-safe: also used from handlers.
void SetHandler(int signal, void (*handler)(int), int flags)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void OnSignal(int signal)
{
    ExitFolder_Remove();
    // The handler was reset on entry: the signal ends the process as it would have.
    raise(signal);
}

void InstallHandlers()
{
    if (g_handlersInstalled) return;
    g_handlersInstalled = true;
    for (int s : kExitSignals) {
        struct sigaction current;
        if (sigaction(s, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        SetHandler(s, OnSignal, SA_RESETHAND);
    }
}

}  // namespace

void ExitFolder_Set(const char* path)
{
    g_guarded = false;
    if (!path || !*path || strlen(path) >= sizeof g_path) return;
    strcpy(g_path, path);
    InstallHandlers();
    g_guarded = true;
}

void ExitFolder_Remove()
{
    if (!g_guarded.exchange(false)) return;
    const int dir = open(g_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    // Removing entries under the reading position may hide others: read
    // again until a pass removes nothing.
    while (RemovePass(dir, 0)) {
    }
    close(dir);
    rmdir(g_path);
}

namespace {

// The first stop signal's number (0: none yet), and whether its request
// for the orderly end is still to be taken.
std::atomic<int> g_signal{0};
std::atomic<bool> g_pending{false};
// The signal whose request was taken (0: none): the run ends because of it.
std::atomic<int> g_taken{0};

constexpr int kStopSignals[] = {SIGTERM, SIGINT};

// Async-signal-safe throughout.
void EndNow(int signal)
{
    ExitFolder_Remove();
    SetHandler(signal, SIG_DFL, 0);
    // Blocked while its own handler runs: it ends the process on return.
    raise(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void OnStop(int signal)
{
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, signal)) return EndNow(signal);
    g_pending = true;
    alarm(kStopSignalGraceSeconds);
}

void OnGraceOver(int) { EndNow(g_signal.load()); }

}  // namespace

void StopSignals_Install()
{
    for (int s : kStopSignals) SetHandler(s, OnStop, SA_RESTART);
    SetHandler(SIGALRM, OnGraceOver, SA_RESTART);
}

bool StopSignals_TakeRequest()
{
    if (!g_pending.exchange(false)) return false;
    g_taken = g_signal.load();
    return true;
}

int StopSignals_Taken() { return g_taken.load(); }

}  // namespace os
