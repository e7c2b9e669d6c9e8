// The world's calls into the input subsystem above it: the keyboard,
// joystick and mouse passes of the update phase, which turn the step's
// input into object events. Unfilled entries: no input events.
#pragma once

struct InputEventHooks {
    void (*handleKeys)() = nullptr;
    void (*handleJoystick)() = nullptr;
    void (*handleMouse)() = nullptr;
};

inline InputEventHooks& World_InputEventHooks()
{
    static InputEventHooks hooks;
    return hooks;
}
