// The per-step input update: a raw recorded frame replaces the whole step;
// otherwise the latch, then the gamepads and the virtual keys, which add to
// what the latch gave, then the debug recorder.
#include "input/IOState.h"

#include "input/GamepadDevices.h"
#include "input/Gestures.h"
#include "input/InputRecording.h"
#include "input/VirtualKeys.h"
#include "startup/Options.h"

void IO_Update()
{
    IO_BeginStep();
    if (!RawInput_ReadFrame()) {
        IO_LatchWindowState();
        IO_UpdateMouseDelta();
        if (!g_ProgramOptions.noDirectInput) DInput_PollDevices();
        GamePad_PollXInput();
        VirtualKeys_Update();
        if (InputRecorder_Recording()) InputRecord_Step();
        else if (InputRecorder_Playing()) InputPlayback_Step();
    }
    RawInput_WriteFrame();
}

void Input_Init()
{
    IO_Init();
    RawInput_Open();
    // Which objects listen to gestures is decided afresh for each run.
    Gesture_Reset();
}
