// The subsystems the program is built with, installed in one place.
#include "app/Subsystems.h"

#include "audio/Audio.h"
#include "audio/AudioBus.h"
#include "debug/DbgBuiltins.h"
#include "debug/DebugOverlay.h"
#include "debug/Debugger.h"
#include "debug/Profiler.h"
#include "debug/VirtualKeysDraw.h"
#include "draw/DrawBuiltins.h"
#include "draw/ScreenCapture.h"
#include "ds/DSCore.h"
#include "effects/Effects.h"
#include "flex/Flex.h"
#include "gfx/Graphics.h"
#include "gfx/VideoPlayer.h"
#include "input/InputBuiltins.h"
#include "layers/Layer.h"
#include "layers/View.h"
#include "net/HttpThreads.h"
#include "net/NetworkUpdate.h"
#include "net/Wallpaper.h"
#include "net/WallpaperConfig.h"
#include "particles/Particles.h"
#include "physics/Physics.h"
#include "platform/OSInfo.h"
#include "platform/Window.h"
#include "rollback/RollbackGame.h"
#include "sequences/Sequence.h"
#include "skeleton/Skeletons.h"
#include "stdlib/Stdlib.h"
#include "world/AsyncDispatch.h"
#include "world/FrameSpans.h"
#include "world/GameControl.h"
#include "world/Instance.h"

// Runs the installers straight through, with no result checked and no condition, so a subsystem
// missing from this list never gets its hooks filled here. Installers may store plain function
// pointers, as Audio_Install does, and then a second one writing the same slot would silently
// replace the first. Keep the order when adding a line.
void Subsystems_InstallAll()
{
    Layers_InstallCarriedRelease();  // before the world: its step runs after the rooms are freed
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
    Effects_Install();
    Flex_Install();
    ScreenCapture_Install();
    Stdlib_Install();
    DS_Install();
    Async_Install();
    Http_Install();
    Network_Install();
    // Starts no sound: it only stores Audio_Init, Audio_Tick and Audio_Quit in the step tables,
    // and the library comes up later, when the program runs its audioInit step. Code placed after
    // this line must not count on running audio.
    Audio_Install();
    OSInfo_Install();
    Audio_InstallVariables();
    Rollback_Install();
    Wallpaper_Install();
    WallpaperConfig_Install();
    FrameSpans_Install();
    VirtualKeysDraw_Install();
    Skeleton_Install();
    Physics_Install();
    Debugger_Install();
    DbgBuiltins_Install();
    Profiler_Install();
    DebugOverlay_Install();
}
