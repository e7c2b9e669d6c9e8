// The per-step input update: the latch, then the gamepads and the virtual
// keys, which add to what the latch gave.
#include "input/IOState.h"

#include "input/GamepadDevices.h"
#include "input/VirtualKeys.h"
#include "startup/Options.h"

void IO_Update()
{
    IO_BeginStep();
    IO_LatchWindowState();
    IO_UpdateMouseDelta();
    if (!g_ProgramOptions.noDirectInput) DInput_PollDevices();
    GamePad_PollXInput();
    VirtualKeys_Update();
}
