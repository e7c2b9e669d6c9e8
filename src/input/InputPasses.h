// The update phase's three input passes: keys, then the first two system
// joysticks, then the mouse. Each turns the step's input state into object
// events through the dispatch family. Main thread only.
#pragma once

#include <cstdint>

// The joystick state word.
enum : uint32_t {
    JOYSTICK_1_CONNECTED = 0x1,
    JOYSTICK_2_CONNECTED = 0x2,
    JOYSTICK_CHECK_WANTED = 0x10000,  // look for joysticks before the next poll
};

struct InputPassState {
    uint32_t joystickState = JOYSTICK_CHECK_WANTED;
    // Whether any object type listens to a joystick event; decided at the
    // first joystick pass, since object types do not change during a run.
    bool joystickEventsUsed = false;
    bool joystickEventsDecided = false;
};
extern InputPassState g_InputPass;

// What the mouse pass asks of the gestures and of the debugging tools above
// it. Unfilled: no gestures, no overlay. The pass is the profiler's
// "HandleMouse" step.
struct InputSeamHooks {
    void (*gestureProcess)() = nullptr;        // gesture recognition, before the mouse events
    bool (*overlayWantsKeyboard)() = nullptr;  // the debug overlay takes the keys: no key events
    bool (*overlayHasMouse)() = nullptr;       // the cursor is over the debug overlay: no mouse events
    void (*overlayCharacter)(uint32_t code) = nullptr;  // a typed character, for the overlay's text fields
};
InputSeamHooks& Input_SeamHooks();

void HandleKeys();
void HandleJoystick();
void HandleMouse();
// Refreshes which of the two joysticks are connected (only when the game
// listens to joystick events).
void Joystick_CheckConnected();
// A joystick was plugged in or out: look again before the next poll.
void Joystick_DeviceChanged();
// Back to the start of a run: joysticks closed, nothing decided.
void Input_ResetPasses();
// Hands the three passes to the world's update phase.
void InputPasses_Install();
