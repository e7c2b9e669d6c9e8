// Program entry: the subsystems that are built fill their steps of the
// start-up and the main loop, then the program runs.
#include "app/Subsystems.h"
#include "os/Paths.h"
#include "startup/AtNames.h"
#include "startup/Program.h"

#include <cstdio>
#include <string>

namespace {

// The command line as one text, each argument quoted when it holds blanks.
std::string CommandLineOf(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        line += (i ? " " : "") + (quote ? "\"" + arg + "\"" : arg);
    }
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
    Unpack_AtNames(os::Path_CurrentDirectory());
    Subsystems_InstallAll();
    const int32_t code = Program_Main(CommandLineOf(argc, argv));
    fflush(nullptr);
    return code;
}
