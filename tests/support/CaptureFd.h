// Captures what a block of code writes to a file descriptor (standard
// output by default) by pointing the descriptor at a temporary file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

class CaptureFd {
public:
    explicit CaptureFd(int fd = STDOUT_FILENO) : m_fd(fd)
    {
        fflush(nullptr);
        char name[] = "/tmp/ravlin-capture-XXXXXX";
        m_tmp = mkstemp(name);
        m_path = name;
        m_saved = dup(m_fd);
        dup2(m_tmp, m_fd);
    }

    ~CaptureFd()
    {
        Restore();
        unlink(m_path.c_str());
    }

    // Stops capturing and returns everything written meanwhile.
    std::string Finish()
    {
        Restore();
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    void Restore()
    {
        if (m_saved < 0) return;
        fflush(nullptr);
        dup2(m_saved, m_fd);
        close(m_saved);
        close(m_tmp);
        m_saved = -1;
    }

    int m_fd;
    int m_tmp = -1;
    int m_saved = -1;
    std::string m_path;
};

// A path under the temporary folder that is removed when the object goes.
class TempPath {
public:
    explicit TempPath(const char* stem)
    {
        char name[256];
        snprintf(name, sizeof name, "/tmp/ravlin-%s-%d-XXXXXX", stem, getpid());
        int fd = mkstemp(name);
        close(fd);
        unlink(name);
        m_path = name;
    }
    ~TempPath() { unlink(m_path.c_str()); }
    const char* c_str() const { return m_path.c_str(); }
    std::string Read() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string m_path;
};
