// Every game started with -wallpaper looks for its companion on the one
// fixed port, so tests that run such games (in any test program) hold this
// lock, taken on a file shared by all of them, while they run: a game of
// one test never meets the companion of another.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class WallpaperPortLock {
public:
    WallpaperPortLock() : m_fd(open("/tmp/ravlin-wallpaper-port.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (m_fd >= 0) flock(m_fd, LOCK_EX);
    }
    ~WallpaperPortLock()
    {
        if (m_fd >= 0) close(m_fd);
    }
    WallpaperPortLock(const WallpaperPortLock&) = delete;
    WallpaperPortLock& operator=(const WallpaperPortLock&) = delete;

private:
    int m_fd;
};
