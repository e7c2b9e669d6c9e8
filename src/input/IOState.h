// Keyboard, mouse and touch state. The window side (IOWindowState) collects
// what the window's events report while messages are pumped; once per step
// IO_Update latches it into the step side (IOState), which is all that
// scripts and event dispatch read, so input stays constant within a step.
// Main thread only; nothing here allocates after start-up.
#pragma once

#include <cstdint>

constexpr int32_t kIOKeyCount = 256;
constexpr int32_t kIODeviceCount = 10;
constexpr int32_t kIOButtonCount = 5;
constexpr int32_t kIOStringCapacity = 1024;  // characters; one more element holds the 0
constexpr int32_t kTouchRecordCount = 128;

// Touch record states.
constexpr int32_t kTouchActive = static_cast<int32_t>(0x80000000u);
constexpr int32_t kTouchWentDown = static_cast<int32_t>(0x80000003u);
constexpr int32_t kTouchTracked = static_cast<int32_t>(0x80000002u);
// Device word bits: contact down; button cleared by a script (no release follows).
constexpr uint32_t kDeviceDown = 0x1;
constexpr uint32_t kDeviceCleared = 0x20000000;

struct TouchRecord {
    int32_t state;  // bit 31: active
    int32_t x;
    int32_t y;
    int32_t id;     // pointer id; 0 for the left mouse button's record; -1 after release
};

struct IOState {
    int32_t stepCounter;
    int32_t deviceX[kIODeviceCount];
    int32_t deviceY[kIODeviceCount];
    uint8_t mouseLocked;
    int32_t lockSkip;
    int32_t mouseDeltaX, mouseDeltaY;
    int32_t previousMouseX, previousMouseY;
    uint8_t forcedAnyHeld, forcedAnyPressed, forcedAnyReleased;
    uint8_t keyDown[kIOKeyCount], keyPressed[kIOKeyCount], keyReleased[kIOKeyCount];
    int32_t lastKey, currentKey;
    uint32_t lastChar;
    uint32_t keyboardString[kIOStringCapacity + 1];
    int32_t keyboardStringLength;  // shared with the window side
    int32_t mouseButton[kIODeviceCount], mouseLastButton[kIODeviceCount];
    uint8_t mouseDown[kIODeviceCount * kIOButtonCount];
    uint8_t mousePressed[kIODeviceCount * kIOButtonCount];
    uint8_t mouseReleased[kIODeviceCount * kIOButtonCount];
    uint8_t wheelUp[kIODeviceCount], wheelDown[kIODeviceCount];
    int32_t cursorX, cursorY;  // the system cursor on the screen
    int32_t windowMouseX, windowMouseY;
    float wheelDelta, wheelDeltaH;
    int32_t keyMap[kIOKeyCount];
};

struct IOWindowState {
    uint8_t keyDown[kIOKeyCount], keyPressed[kIOKeyCount], keyReleased[kIOKeyCount];
    int32_t lastKey, currentKey, previousHeldKey;
    uint32_t lastChar;
    uint32_t keyboardString[kIOStringCapacity + 1];
    int32_t mouseX, mouseY;
    uint8_t mouseDown[kIOButtonCount], mousePressed[kIOButtonCount], mouseReleased[kIOButtonCount];
    int32_t button, lastButton;
    uint8_t wheelUp, wheelDown;
    float wheelDelta, wheelDeltaH;
    uint32_t deviceWord[kIODeviceCount];
    uint32_t previousDeviceWord[kIODeviceCount];
    bool firstLatch = true;
};

extern IOState g_IOState;
extern IOWindowState g_IOWindowState;
extern TouchRecord g_TouchRecords[kTouchRecordCount];
extern TouchRecord g_TouchSnapshot[kTouchRecordCount];

// What input needs of the window and the views above it. Unfilled entries:
// no window (client size 0 x 0, the cursor is not moved), no room (window
// positions are room positions) and no GUI scaling (GUI positions are
// window positions).
struct InputHooks {
    // False when the client size cannot be read.
    bool (*clientSize)(int32_t* width, int32_t* height) = nullptr;
    void (*setMousePosition)(int32_t x, int32_t y) = nullptr;
    // False when no room is running. Without the camera a view maps only
    // its port's offset and scale.
    bool (*windowToRoom)(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY, bool useCamera) = nullptr;
    void (*windowToGui)(double x, double y, double* guiX, double* guiY) = nullptr;
};
InputHooks& Input_Hooks();

// Window side, as the window's messages arrive.
void IO_KeyDown(int32_t key, bool repeat);
void IO_KeyUp(int32_t key);
void IO_CharInput(uint32_t code);
void IO_MouseMove(int32_t x, int32_t y);
void IO_MouseWheel(int32_t delta);
void IO_MouseButtonDown(int32_t button, int32_t x, int32_t y);
void IO_MouseButtonUp(int32_t button, int32_t x, int32_t y);
// Each reports whether a record took or held the pointer.
bool IO_TouchDown(int32_t id, int32_t x, int32_t y);
bool IO_TouchMove(int32_t id, int32_t x, int32_t y);
bool IO_TouchUp(int32_t id, int32_t x, int32_t y);
void IO_TouchCancelAll();

// Start-up: clears everything and makes the key map the identity.
void IO_Init();
// The program's input start-up: IO_Init, then the raw input file opened.
void Input_Init();
// Once per step, before the update phase: the parts below, then the
// gamepads, virtual keys and recorders (InputStep.cpp).
void IO_Update();
// The step's start: the counter and the one-step flags cleared.
void IO_BeginStep();
// The mouse deltas of the step, from the latched window position.
void IO_UpdateMouseDelta();
void IO_LatchWindowState();
void IO_SnapshotTouches();
void IO_Clear();
void IO_ClearKeyboard();
void IO_ClearMouse();
void IO_ClearMouseButton(int32_t button);
// The step's key-down entry; 0 outside 0-255.
uint8_t IO_KeyState(int32_t key);

// Button checks of device 0-9: button 0 none held, -1 any, 1-5 that one.
bool IO_MouseButtonCheck(int32_t device, int32_t button);
bool IO_MouseButtonPressed(int32_t device, int32_t button);
bool IO_MouseButtonReleased(int32_t device, int32_t button);
// A device's position in room coordinates (the window position without a
// room); 0 for a device above 9.
int32_t IO_GetDeviceMouseRoomX(int32_t device);
int32_t IO_GetDeviceMouseRoomY(int32_t device);
// Replaces the typed text with the UTF-8 text (at most 1,024 characters) on
// both sides; null or empty empties it.
void IO_SetKeyboardString(const char* utf8);
// Puts the whole state back to its state at process start.
void IO_Reset();
