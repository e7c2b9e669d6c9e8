// Program entry.
#include "os/Stdio.h"

#include <cstring>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    static const char kMessage[] =
        "ravlin: this build has the runtime core only; it cannot load or run a game yet\n";
    os::Stderr_Write(kMessage, strlen(kMessage));
    return 1;
}
