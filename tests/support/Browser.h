// A headless browser showing one page beside a game under test; it runs in
// a process group of its own, which is ended and reaped on destruction.
// Started() is false and Why() says why when there is no browser.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class Browser {
public:
    // `profile` is a fresh folder the browser keeps its state in.
    Browser(const std::string& url, const std::string& profile)
    {
        if (access(kProgram, X_OK) != 0) {
            why_ = std::string(kProgram) + " is not installed";
            return;
        }
        const std::string dataDir = "--user-data-dir=" + profile;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // No user namespaces here: the browser's own sandbox is off.
            execl(kProgram, kProgram, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                  "--disable-extensions", "--disable-background-networking", dataDir.c_str(), url.c_str(), nullptr);
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);
    }
    ~Browser()
    {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        kill(-pid_, SIGKILL);
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    bool Started() const { return pid_ > 0; }
    const std::string& Why() const { return why_; }

private:
    static constexpr const char* kProgram = "/usr/bin/chromium";
    pid_t pid_ = -1;
    std::string why_ = "the browser could not be started";
};
