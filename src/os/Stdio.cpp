/*
 * Writes byte blocks straight to the standard descriptors, flushing the matching stdio stream
 * first.
 */
#include "os/Stdio.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace os {

namespace {

// A write may take only part of the data, so the loop advances until nothing is left; an
// interrupted call is simply repeated.
int WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

int Stdout_Write(const char* data, size_t length)
{
    // Keep ordering with anything printed through stdio.
    fflush(stdout);
    return WriteAll(STDOUT_FILENO, data, length);
}

int Stderr_Write(const char* data, size_t length)
{
    fflush(stderr);
    return WriteAll(STDERR_FILENO, data, length);
}

int Stdout_Flush()
{
    return fflush(stdout);
}

}  // namespace os
