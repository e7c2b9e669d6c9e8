// The window's events, taken from SDL2 and handed up in a form that needs
// no SDL: keys as the program's virtual-key numbers, mouse buttons as 1 left,
// 2 right, 3 middle, 4 and 5 the side buttons, touches in client pixels.
// Main thread only.
#pragma once

#include <cstdint>

namespace os {

enum class EventKind : int32_t {
    None,
    KeyDown,      // key, sideKey, repeat, alt
    KeyUp,        // key, sideKey
    Text,         // text: UTF-8, one or more characters
    MouseMove,    // x, y
    MouseDown,    // button, x, y
    MouseUp,      // button, x, y
    MouseWheel,   // delta: 120 per notch, up positive
    TouchDown,    // pointer, x, y (client pixels)
    TouchMove,
    TouchUp,
    FocusGained,
    FocusLost,
    Resized,      // the client size changed
    Minimised,
    Close,        // the window's close button
    Quit,         // the session asks the program to end
    Message,      // a posted message: message, wParam, lParam
    DeviceChanged,  // a joystick was plugged in or out
    DisplayChanged, // a screen changed, or the window moved to another one
};

struct Event {
    EventKind kind = EventKind::None;
    int32_t key = 0;      // virtual key
    int32_t sideKey = 0;  // 162/163 with Control, 164/165 with Alt, else 0
    bool repeat = false;
    bool alt = false;     // Alt held with the key
    bool control = false; // Control held with the key
    int32_t button = 0;
    int32_t x = 0, y = 0;
    int32_t delta = 0;
    int32_t pointer = 0;
    uint32_t message = 0;
    int64_t wParam = 0, lParam = 0;
    char text[32] = {};
};

// The next event, when one is waiting. Events of other windows and mouse
// events made from touches are skipped.
bool Events_Poll(Event* out);
// The window whose events are handed up (touch positions are scaled to
// its size); null: every window.
void Events_SetWindow(void* window);
// True from a minimise event of that window until it is restored.
bool Events_WindowMinimised();
// Posts a message to this process's own queue; it comes back as a Message
// event. False when the queue is full or video is not running.
bool Events_Post(uint32_t message, int64_t wParam, int64_t lParam);

// The virtual key of an SDL key: from the key code where it is ASCII (so it
// follows the keyboard layout), else from the physical scan code. Keypad
// digits give 96-105 with Num Lock on and the navigation keys without.
// 0 when the key has no number.
int32_t Key_ToVirtual(int32_t sdlKeycode, int32_t sdlScancode, bool numLock);

}  // namespace os
