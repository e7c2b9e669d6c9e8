// An X server of the test's own (Xvfb) on a display it picks itself, for
// tests that drive a game's real window with xdotool; stopped and reaped on
// destruction. Display() is empty and Why() says why when it did not start.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

class XServer {
public:
    explicit XServer(const char* screen = "1024x768x24")
    {
        if (access(kServer, X_OK) != 0 || access(kTyper, X_OK) != 0) {
            why_ = "needs Xvfb and xdotool";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(kServer), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                        const_cast<char*>("-screen"), const_cast<char*>("0"),       const_cast<char*>(screen),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),   const_cast<char*>("-noreset"),
                        nullptr};
        if (posix_spawn(&pid_, kServer, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        display_ = pid_ > 0 ? ReadDisplay(fds[0]) : "";
        close(fds[0]);
        if (display_.empty()) why_ = "Xvfb did not start";
    }
    ~XServer()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Display() const { return display_; }
    const std::string& Why() const { return why_; }

private:
    static constexpr const char* kServer = "/usr/bin/Xvfb";
    static constexpr const char* kTyper = "/usr/bin/xdotool";

    // The display number Xvfb writes once it takes clients; empty when it
    // says nothing for a minute (a stuck server, not a slow machine).
    static std::string ReadDisplay(int fd)
    {
        std::string number;
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 60000) == 1 && read(fd, &c, 1) == 1 && c != '\n') number += c;
        return c == '\n' && !number.empty() ? ":" + number : "";
    }

    pid_t pid_ = -1;
    std::string display_;
    std::string why_ = "Xvfb could not be started";
};
