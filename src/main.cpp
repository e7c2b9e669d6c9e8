// Program entry.
#include "os/Stdio.h"

#include <cstring>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    static const char kMessage[] =
        "ravlin plays games made with the Vantorix engine.\n"
        "This build has the runtime core and the script virtual machine; it cannot load a game data file yet.\n";
    os::Stderr_Write(kMessage, strlen(kMessage));
    return 1;
}
