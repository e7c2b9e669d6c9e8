// A python program (or, for a ".js" name, a node program) of tests/support
// started beside a game under test; its first line names the port it
// listens on.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// Ended when the test no longer needs it.
class PythonPeer {
public:
    explicit PythonPeer(const std::string& args, const char* script = "netpeer.py")
    {
        int out[2];
        if (pipe(out) != 0) return;
        const std::string name = script;
        const bool node = name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0;
        const std::string command = std::string(node ? "NODE_PATH=/usr/share/nodejs exec node " : "exec python3 ") +
                                    RAVLIN_SOURCE_DIR "/tests/support/" + script + " " + args + " 2>&1";
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        m_pipe = fdopen(out[0], "r");
        char line[256] = {};
        if (m_pipe && fgets(line, sizeof line, m_pipe)) sscanf(line, "port %d", &port);
    }
    ~PythonPeer() { Finish(true); }
    // Everything it printed after its port, once it ended (or was ended).
    const std::string& Finish(bool end = false)
    {
        if (!m_pipe) return m_out;
        if (end && m_pid > 0) kill(m_pid, SIGTERM);
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, m_pipe)) > 0;) m_out.append(buffer, n);
        fclose(m_pipe);
        m_pipe = nullptr;
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
        return m_out;
    }
    // Whether the peer has not ended yet (its end is collected here).
    bool Running()
    {
        if (m_pid <= 0) return false;
        if (waitpid(m_pid, nullptr, WNOHANG) != m_pid) return true;
        m_pid = -1;
        return false;
    }
    int port = -1;

private:
    pid_t m_pid = -1;
    FILE* m_pipe = nullptr;
    std::string m_out;
};

