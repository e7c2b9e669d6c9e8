// Program entry: the subsystems that are built fill their steps of the
// start-up and the main loop, then the program runs.
#include "audio/Audio.h"
#include "audio/AudioBus.h"
#include "world/FrameSpans.h"
#include "debug/VirtualKeysDraw.h"
#include "draw/DrawBuiltins.h"
#include "draw/ScreenCapture.h"
#include "ds/DSCore.h"
#include "gfx/Graphics.h"
#include "gfx/VideoPlayer.h"
#include "input/InputBuiltins.h"
#include "layers/Layer.h"
#include "particles/Particles.h"
#include "sequences/Sequence.h"
#include "layers/View.h"
#include "world/AsyncDispatch.h"
#include "net/HttpThreads.h"
#include "net/NetworkUpdate.h"
#include "net/Wallpaper.h"
#include "rollback/RollbackGame.h"
#include "skeleton/SkeletonMemoryHooks.h"
#include "os/Paths.h"
#include "physics/Physics.h"
#include "platform/OSInfo.h"
#include "platform/Window.h"
#include "startup/AtNames.h"
#include "startup/Program.h"
#include "stdlib/Stdlib.h"
#include "world/GameControl.h"
#include "world/Instance.h"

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

void InstallSubsystems()
{
    World_InstallHooks();
    GameControl_Install();
    Layers_Install();
    Views_Install();
    Input_Install();
    Platform_Install();
    Graphics_Install();
    Video_Install();
    Draw_Install();
    Sequences_Install();
    Particles_Install();
    ScreenCapture_Install();
    Stdlib_Install();
    DS_Install();
    Async_Install();
    Http_Install();
    Network_Install();
    Audio_Install();
    OSInfo_Install();
    Audio_InstallVariables();
    Rollback_Install();
    Wallpaper_Install();
    FrameSpans_Install();
    VirtualKeysDraw_Install();
    Skeleton_Install();
    Physics_Install();
}

}  // namespace

int main(int argc, char** argv)
{
    Unpack_AtNames(os::Path_CurrentDirectory());
    InstallSubsystems();
    const int32_t code = Program_Main(CommandLineOf(argc, argv));
    fflush(nullptr);
    return code;
}
