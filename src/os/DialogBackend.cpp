/*
 * Runs a dialog as a child process that prints its answer into a pipe, and takes the end of that
 * output as the sign that the dialog has closed. Start spawns the child, Poll collects what has
 * arrived and reaps the child at the end, and Wait sleeps between calls of Poll. A filled hook
 * answers in place of both the child and the SDL question box.
 */
#include "os/DialogBackend.h"

#include "os/MessageBox.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace os {

namespace {

DialogBackendHooks g_hooks;

// Reads what is there; false at the end of the output.
bool Drain(int fd, std::string* out)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out->append(buffer, static_cast<size_t>(n));
            continue;
        }
        // EAGAIN means the child still holds the pipe open with nothing to read, so the dialog is
        // still up. A read of 0 is the end of the output, and other errors count as the end too.
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

DialogAnswer Finished(int pid, std::string output)
{
    int status = 0;
    waitpid(pid, &status, 0);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    DialogAnswer answer;
    answer.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    answer.text = answer.ok ? output : "";
    return answer;
}

}  // namespace

DialogBackendHooks& Dialog_BackendHooks() { return g_hooks; }

DialogProcess::~DialogProcess()
{
    // After Poll has handed over the answer both members are -1 and nothing happens here. A dialog
    // still open is terminated and reaped, so it leaves no zombie.
    if (m_fd >= 0) close(m_fd);
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

bool DialogProcess::Start(const std::vector<std::string>& args, std::string* why)
{
    if (g_hooks.answer) {
        m_scripted = true;
        m_answer = g_hooks.answer(args);
        return true;
    }
    if (!Platform_DialogsVisible()) {
        *why = "no display it would be seen on";
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *why = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or the read end would never report the end of
    // the output.
    close(fds[1]);
    if (error) {
        close(fds[0]);
        *why = args[0] + " could not be started";
        return false;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    m_pid = pid;
    m_fd = fds[0];
    return true;
}

bool DialogProcess::Poll(DialogAnswer* answer)
{
    if (m_scripted) {
        *answer = m_answer;
        return true;
    }
    if (m_fd < 0 || Drain(m_fd, &m_output)) return false;
    close(m_fd);
    m_fd = -1;
    *answer = Finished(m_pid, std::move(m_output));
    m_pid = -1;
    return true;
}

// Needs a Start that returned true: with m_fd at -1, poll ignores the entry and sleeps without a
// limit.
DialogAnswer DialogProcess::Wait()
{
    DialogAnswer answer;
    while (!Poll(&answer)) {
        pollfd p = {m_fd, POLLIN, 0};
        poll(&p, 1, -1);
    }
    return answer;
}

bool MessageBox_Question(const char* title, const char* text)
{
    if (g_hooks.answer) return g_hooks.answer({"zenity", "--question", std::string("--title=") + title,
                                               std::string("--text=") + text}).ok;
    if (!Platform_DialogsVisible()) return false;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, nullptr, title, text, 2, buttons, nullptr};
    int chosen = 0;
    return SDL_ShowMessageBox(&data, &chosen) == 0 && chosen == 1;
}

}  // namespace os
