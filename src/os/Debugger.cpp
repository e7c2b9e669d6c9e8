/*
 * Looks for a tracer in the TracerPid line of /proc/self/status, which holds 0 when there is none.
 * Debugger_Break asks afresh at each call before raising SIGTRAP.
 */
#include "os/Debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {

bool Debugger_IsAttached()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    bool attached = false;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            attached = atoi(line + 10) != 0;
            break;
        }
    }
    fclose(f);
    return attached;
}

void Debugger_Break()
{
    if (Debugger_IsAttached()) raise(SIGTRAP);
}

}  // namespace os
