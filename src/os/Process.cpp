/*
 * Starts a child process with posix_spawn and later polls for its end. The folder change and the
 * closing of descriptors are queued as file actions, which run in the child before the program is
 * loaded, so the parent's own folder and descriptors do not change. The pid from a successful
 * start is what the polling function expects.
 */
#include "os/Process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace os {

namespace {

// Closes every descriptor above the standard streams but `keep`.
int CloseAllBut(posix_spawn_file_actions_t* actions, int keep)
{
    const int first = STDERR_FILENO + 1;
    if (keep < first) return posix_spawn_file_actions_addclosefrom_np(actions, first);
    // With keep 5 this closes 3 and 4, and the call after the loop closes 6 and up.
    for (int fd = first; fd < keep; ++fd) {
        if (const int error = posix_spawn_file_actions_addclose(actions, fd)) return error;
    }
    return posix_spawn_file_actions_addclosefrom_np(actions, keep + 1);
}

}  // namespace

int Process_Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                  int keep, int* pid)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (const int error = posix_spawn_file_actions_init(&actions)) return error;
    // The folder change comes before the program is loaded, so a relative program path is resolved
    // against directory.
    int error = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    if (!error) error = CloseAllBut(&actions, keep);
    pid_t child = -1;
    if (!error) error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (!error) *pid = child;
    return error;
}

bool Process_Ended(int pid, int* status)
{
    int raw = 0;
    const pid_t got = waitpid(pid, &raw, WNOHANG);
    // Zero means that the child is still running; *status is left alone.
    if (got == 0) return false;
    if (got < 0) {
        // Not our child (any more): nothing will tell how it ended.
        *status = -1;
        return true;
    }
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // The child is reaped now, so its pid may be reused: stop asking once this returned true.
    return true;
}

}  // namespace os
