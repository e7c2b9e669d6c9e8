// Runtime errors. Until the script exception exists every raise is fatal.
#include "core/Error.h"

#include "os/Stdio.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void Error_Raise(const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char line[1100];
    int n = snprintf(line, sizeof line, "ERROR!!! :: %s\n", message);
    os::Stdout_Write(line, static_cast<size_t>(n < 0 ? 0 : (n >= (int)sizeof line ? (int)sizeof line - 1 : n)));
    exit(-1);
}
