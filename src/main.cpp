// Program entry: the subsystems that are built fill their steps of the
// start-up and the main loop, then the program runs.
#include "app/Subsystems.h"
#include "os/MemoryPages.h"
#include "os/ExitFolder.h"
#include "startup/Program.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The heap's start-up room on huge pages (about what a small game's start
// uses), and the largest block taken from the heap (the runtime library's
// limit for that setting).
constexpr size_t kHugeHeapRoom = size_t{64} << 20;
constexpr size_t kLargestHeapBlock = size_t{32} << 20;

}  // namespace

int main(int argc, char** argv)
{
    os::Heap_ReserveHugePages(kHugeHeapRoom, kLargestHeapBlock);
    os::StopSignals_Install();
    Subsystems_InstallAll();
    const int32_t code = Program_Main(std::vector<std::string>(argv, argv + argc));
    fflush(nullptr);
    const int stoppedBy = os::StopSignals_Taken();
    return stoppedBy ? 128 + stoppedBy : code;
}
