/*
 * Turns the latched input of a step into instance events, in three passes for keys, joysticks and
 * mouse that InputPasses_Install hands to the world. The key and mouse passes read g_IOState and
 * can be held back by the overlay hooks in g_seams. The joystick pass polls the devices itself and
 * keeps its connection bits in g_InputPass. Events run scripts in the middle of a pass, and the
 * tables are read live, so a script that clears a key or button also stops the events still to
 * come for it.
 */
#include "input/InputPasses.h"

#include "input/IOState.h"
#include "input/InputDispatch.h"
#include "os/Joystick.h"
#include "startup/Options.h"
#include "vm/ProfileMarker.h"
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/InputEventHooks.h"

#include <cstring>
#include <initializer_list>

InputPassState g_InputPass;

namespace {

// Keys below 8 raise no events of their own; numbers 0 and 1 stand for "no key" and "any key".
// Being a multiple of kKeyRun, 8 also starts the loop on a run boundary.
constexpr int32_t kFirstKey = 8;
constexpr int32_t kNoKey = 0, kAnyKey = 1;
constexpr int32_t kMouseButtons = 3;  // left, right, middle raise events
constexpr int32_t kJoystickButtons = 8;
constexpr uint32_t kAxisLow = 20000, kAxisHigh = 44000;

InputSeamHooks g_seams;

// A hook that is not set counts as "no".
bool Wants(bool (*condition)()) { return condition && condition(); }

// Most steps have no key activity: the key pass looks at runs of eight
// keys at once and passes over those with nothing down, pressed or released.
constexpr int32_t kKeyRun = 8;
// Reads eight entries from key on, so key may be at most 248. HandleKeys calls it on multiples of
// 8, and the last run, 248 to 255, ends exactly at the table's end.
bool Quiet(const IOState& io, int32_t key)
{
    uint64_t down, pressed, released;
    memcpy(&down, io.keyDown + key, kKeyRun);
    memcpy(&pressed, io.keyPressed + key, kKeyRun);
    memcpy(&released, io.keyReleased + key, kKeyRun);
    return (down | pressed | released) == 0;
}

// Covers directions 16 to 19 and buttons 21 to 28 for the first joystick, 31 to 34 and 36 to 43
// for the second.
int32_t JoystickListenerCount()
{
    size_t count = 0;
    for (int32_t left : {MOUSE_JOYSTICK1_LEFT, MOUSE_JOYSTICK2_LEFT}) {
        for (int32_t n = left; n < left + 4; ++n) count += Event_ObjectList(EVENT_MOUSE, n).size();
        const int32_t button1 = left + kJoystickButtonOffset;
        for (int32_t n = button1; n < button1 + kJoystickButtons; ++n) count += Event_ObjectList(EVENT_MOUSE, n).size();
    }
    return static_cast<int32_t>(count);
}

// Direction events past the axes' dead band, then one event per held button.
void JoystickEvents(int32_t slot)
{
    os::JoystickPosition p;
    if (!os::Joystick_Read(slot, &p)) return;
    const int32_t left = slot == 0 ? MOUSE_JOYSTICK1_LEFT : MOUSE_JOYSTICK2_LEFT;
    // Both limits lie inside the dead band: 20000 raises nothing, 19999 raises "left". The axes
    // are tested separately, so a diagonal sends two events.
    if (p.x < kAxisLow) HandleJoystickEvent(left);
    if (p.x > kAxisHigh) HandleJoystickEvent(left + 1);
    if (p.y < kAxisLow) HandleJoystickEvent(left + 2);
    if (p.y > kAxisHigh) HandleJoystickEvent(left + 3);
    // Bit 2 on the first joystick gives 16 + 5 + 2 = 23, its button 3. The event repeats each step
    // while the bit is set.
    for (int32_t b = 0; b < kJoystickButtons; ++b)
        if (p.buttons & (1u << b)) HandleJoystickEvent(left + kJoystickButtonOffset + b);
}

// Pressed, held (or "no button"), released: each over the instances under
// the cursor first, then to every listener.
void MouseButtonEvents()
{
    const IOState& io = g_IOState;  // device 0's buttons come first in the tables
    for (int32_t b = 0; b < kMouseButtons; ++b) {
        if (!io.mousePressed[b]) continue;
        HandleInstanceMouse(MOUSE_LEFT_PRESSED + b);
        HandleMouseButtons(MOUSE_GLOBAL_LEFT_PRESSED + b);
    }
    bool anyHeld = false;
    for (int32_t b = 0; b < kMouseButtons; ++b) {
        // A press counts as held even if the button is already up again, so a click shorter than a
        // step still gets its held event.
        if (!io.mouseDown[b] && !io.mousePressed[b]) continue;
        anyHeld = true;
        HandleInstanceMouse(MOUSE_LEFT_BUTTON + b);
        HandleMouseButtons(MOUSE_GLOBAL_LEFT_BUTTON + b);
    }
    // Depends on the first three buttons only. In a step that brings just a release, this event is
    // sent as well, before the released one.
    if (!anyHeld) HandleInstanceMouse(MOUSE_NO_BUTTON);
    for (int32_t b = 0; b < kMouseButtons; ++b) {
        if (!io.mouseReleased[b]) continue;
        HandleInstanceMouse(MOUSE_LEFT_RELEASED + b);
        HandleMouseButtons(MOUSE_GLOBAL_LEFT_RELEASED + b);
    }
}

void MouseEvents()
{
    if (g_seams.gestureProcess) g_seams.gestureProcess();
    // Must come before the button and enter/leave events, which test instances against these
    // points; without it they would use the previous pass's cursor.
    Input_LocateCursor();
    MouseButtonEvents();
    HandleMouseEnterLeave();
    if (g_IOState.wheelUp[0]) HandleMouseButtons(MOUSE_WHEEL_UP);
    if (g_IOState.wheelDown[0]) HandleMouseButtons(MOUSE_WHEEL_DOWN);
}

}  // namespace

InputSeamHooks& Input_SeamHooks() { return g_seams; }

void HandleKeys()
{
    // Skips the whole pass, the closing "no key" events included.
    if (Wants(g_seams.overlayWantsKeyboard)) return;
    const IOState& io = g_IOState;
    // A forced press also counts as held, just as a pressed key does in the loop.
    bool held = io.forcedAnyHeld || io.forcedAnyPressed;
    bool pressed = io.forcedAnyPressed, released = io.forcedAnyReleased;
    for (int32_t key = kFirstKey; key < kIOKeyCount; ++key) {
        if (key % kKeyRun == 0 && Quiet(io, key)) {
            // Lands on the run's last key, and the loop's own step then enters the next run: 8
            // becomes 15, then 16.
            key += kKeyRun - 1;
            continue;
        }
        if (io.keyDown[key] || io.keyPressed[key]) {
            held = true;
            HandleKeyboard(key);
        }
        if (io.keyPressed[key]) {
            pressed = true;
            HandleKeyPress(key);
        }
        if (io.keyReleased[key]) {
            released = true;
            HandleKeyRelease(key);
        }
    }
    // The summary events follow those of the single keys, and each kind sends exactly one of its
    // two: "any key" or "no key".
    HandleKeyboard(held ? kAnyKey : kNoKey);
    HandleKeyPress(pressed ? kAnyKey : kNoKey);
    HandleKeyRelease(released ? kAnyKey : kNoKey);
}

void HandleJoystick()
{
    if (g_ProgramOptions.noDirectInput) return;
    InputPassState& s = g_InputPass;
    // Decided on the first pass and kept until Input_ResetPasses, so listeners that appear later
    // do not switch the joystick events on.
    if (!s.joystickEventsDecided) {
        s.joystickEventsUsed = JoystickListenerCount() > 0;
        s.joystickEventsDecided = true;
    }
    if (!s.joystickEventsUsed) return;
    if (s.joystickState & JOYSTICK_CHECK_WANTED) {
        // Cleared before the zero test below, which would otherwise see the request itself and
        // never find the state empty.
        s.joystickState &= ~JOYSTICK_CHECK_WANTED;
        Joystick_CheckConnected();
        if (s.joystickState == 0) return;
    }
    if (s.joystickState & JOYSTICK_1_CONNECTED) JoystickEvents(0);
    if (s.joystickState & JOYSTICK_2_CONNECTED) JoystickEvents(1);
}

void HandleMouse()
{
    const ProfileMarker marker(ENGINE_STEP_HANDLE_MOUSE);
    if (!Wants(g_seams.overlayHasMouse)) MouseEvents();
}

void Joystick_CheckConnected()
{
    InputPassState& s = g_InputPass;
    if (!s.joystickEventsUsed) return;
    for (uint32_t slot : {0u, 1u}) {
        // Slot 1 yields the bit above JOYSTICK_1_CONNECTED, so JOYSTICK_2_CONNECTED has to be that
        // next bit for HandleJoystick to find it. A failed open clears the slot's bit.
        const uint32_t bit = JOYSTICK_1_CONNECTED << slot;
        s.joystickState = os::Joystick_Open(static_cast<int32_t>(slot)) ? s.joystickState | bit : s.joystickState & ~bit;
    }
}

// Only leaves a request; the devices are opened in a later HandleJoystick. Several notices before
// then cost one check.
void Joystick_DeviceChanged() { g_InputPass.joystickState |= JOYSTICK_CHECK_WANTED; }

// Also forgets the listener decision, so the next joystick pass counts again. The hooks in g_seams
// stay installed.
void Input_ResetPasses()
{
    os::Joystick_Stop();
    g_InputPass = InputPassState();
}

void InputPasses_Install()
{
    InputEventHooks& world = World_InputEventHooks();
    world.handleKeys = HandleKeys;
    world.handleJoystick = HandleJoystick;
    world.handleMouse = HandleMouse;
}
