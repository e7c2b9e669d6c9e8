/*
 * Implements the script functions for keyboard and mouse and adds them to the function table
 * through two registrars. Most queries read the latched step side, g_IOState, so their answers
 * hold still while a step runs, unless a script clears input. Synthetic key presses take the other
 * direction: they are posted as messages and reach the state only once those are delivered. The
 * clearing functions pump messages first and then wipe both sides. g_extras remembers which keys
 * scripts hold down, so that Input_ReleaseHeldKeys can let them go.
 */
#include "input/InputBuiltins.h"

#include "core/RValue.h"
#include "core/UTF8.h"
#include "input/IOState.h"
#include "os/Events.h"
#include "os/Keyboard.h"
#include "os/MessagePump.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Program.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kNumLockKey = 144;

// Script-made input state that IOState does not hold. The flag records the last show or hide call
// and starts true; it is not a query of the system.
struct KeyboardExtras {
    uint8_t synthesised[kIOKeyCount] = {};  // keys held down by keyboard_key_press
    bool virtualKeyboard = true;
};
KeyboardExtras g_extras;

// Bool arguments convert to 1.0 or 0.0 here, so the check functions hand scripts a number rather
// than an RV_BOOL. Handlers with early returns call this first, which gives every path a defined
// result.
void ReturnReal(RValue& result, double value)
{
    result.kind = RV_NUMBER;
    result.flags = 0;
    result.real = value;
}

void ReturnBool(RValue& result, bool value)
{
    result.kind = RV_BOOL;
    result.flags = 0;
    result.real = value ? 1.0 : 0.0;
}

// A missing argument reads as 0. For the key checks that means "no key", so a call without
// arguments asks whether the keyboard is idle.
int32_t IntArg(RValue* args, int32_t argc, int32_t index) { return index < argc ? QZGI32(args, index) : 0; }

// Scans entries 0 and 1 too, although KeyRule never reports those two singly.
bool AnySet(const uint8_t* table)
{
    for (int32_t k = 0; k < kIOKeyCount; ++k)
        if (table[k]) return true;
    return false;
}

// Key 0 asks whether no key is set, 1 whether any is.
bool KeyRule(const uint8_t* table, int32_t key)
{
    if (key == 0) return !AnySet(table);
    if (key == 1) return AnySet(table);
    // A key outside the table counts as not set. The range test comes first so that the index
    // stays in bounds.
    return key >= 2 && key < kIOKeyCount && table[key];
}

void F_KeyboardCheck(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, KeyRule(g_IOState.keyDown, IntArg(a, argc, 0)));
}
void F_KeyboardCheckPressed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, KeyRule(g_IOState.keyPressed, IntArg(a, argc, 0)));
}
void F_KeyboardCheckReleased(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, KeyRule(g_IOState.keyReleased, IntArg(a, argc, 0)));
}

// Asks the system at the moment of the call instead of the latched tables, so the answer can
// change within a step. Only key 1 is special here; 0 is passed on like an ordinary key and does
// not mean "no key".
void F_KeyboardCheckDirect(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const int32_t key = IntArg(a, argc, 0);
    ReturnReal(r, key == 1 ? os::Keyboard_AnyDown() : os::Keyboard_IsDown(key));
}

void F_KeyboardSetMap(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, 0);
    const int32_t key = IntArg(a, argc, 0);
    if (key >= 0 && key < kIOKeyCount) g_IOState.keyMap[key] = IntArg(a, argc, 1);
}

void F_KeyboardGetMap(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const int32_t key = IntArg(a, argc, 0);
    // A key outside the table maps to itself, which matches the identity map that IO_Init and
    // F_KeyboardUnsetMap set up.
    ReturnReal(r, key >= 0 && key < kIOKeyCount ? g_IOState.keyMap[key] : key);
}

void F_KeyboardUnsetMap(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    ReturnReal(r, 0);
    for (int32_t k = 0; k < kIOKeyCount; ++k) g_IOState.keyMap[k] = k;
}

// Posts a key-down with lParam 0, so it does not count as a repeat. The tables do not change here;
// a check straight after the call still sees the old state. Keys 0 and 255 are refused, the same
// range that Input_ReleaseHeldKeys walks.
void F_KeyboardKeyPress(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, 0);
    const int32_t key = IntArg(a, argc, 0);
    if (key < 1 || key > 254) return;
    os::Events_Post(IO_MESSAGE_KEY_DOWN, key, 0);
    // A mark, not a count: pressing a key twice still needs only one release.
    g_extras.synthesised[key] = 1;
}

void F_KeyboardKeyRelease(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, 0);
    const int32_t key = IntArg(a, argc, 0);
    if (key < 1 || key > 254) return;
    os::Events_Post(IO_MESSAGE_KEY_UP, key, 0);
    g_extras.synthesised[key] = 0;
}

void F_KeyboardGetNumlock(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { ReturnReal(r, os::Keyboard_NumLock()); }

void F_KeyboardSetNumlock(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, 0);
    const bool wanted = argc > 0 && QZGB(a, 0);
    // Nothing is posted when the lock is already as wanted, so repeated calls raise no extra key
    // events.
    if (wanted == os::Keyboard_NumLock()) return;
    os::Events_Post(IO_MESSAGE_KEY_DOWN, kNumLockKey, 0);
    os::Events_Post(IO_MESSAGE_KEY_UP, kNumLockKey, 0);
    os::Keyboard_SetNumLock(wanted);
}

void F_KeyboardClear(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, 0);
    const int32_t key = IntArg(a, argc, 0);
    // Messages still queued must arrive before the wipe, or a waiting key-down would set the key
    // again afterwards. This happens even for a key outside the table.
    os::MessagePump_Run();
    if (key < 0 || key >= kIOKeyCount) return;
    g_IOState.keyDown[key] = g_IOState.keyPressed[key] = g_IOState.keyReleased[key] = 0;
    // The window side goes too; otherwise the next latch would bring the key back into the step
    // side.
    g_IOWindowState.keyDown[key] = g_IOWindowState.keyPressed[key] = g_IOWindowState.keyReleased[key] = 0;
}

void F_KeyboardVirtualShow(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    ReturnReal(r, 0);
    os::Keyboard_TextInput(true);
    g_extras.virtualKeyboard = true;
}

void F_KeyboardVirtualHide(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    ReturnReal(r, 0);
    os::Keyboard_TextInput(false);
    g_extras.virtualKeyboard = false;
}

void F_KeyboardVirtualStatus(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    ReturnBool(r, g_extras.virtualKeyboard);
}

void F_KeyboardVirtualHeight(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { ReturnReal(r, 0); }

// The plain mouse functions are fixed to device 0. The button keeps the IO_MouseButtonCheck
// convention: 0 none, -1 any, 1 to 5 that one.
void F_MouseCheckButton(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, IO_MouseButtonCheck(0, IntArg(a, argc, 0)));
}
void F_MouseCheckButtonPressed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, IO_MouseButtonPressed(0, IntArg(a, argc, 0)));
}
void F_MouseCheckButtonReleased(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, IO_MouseButtonReleased(0, IntArg(a, argc, 0)));
}
void F_MouseWheelUp(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { ReturnReal(r, g_IOState.wheelUp[0]); }
void F_MouseWheelDown(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { ReturnReal(r, g_IOState.wheelDown[0]); }

// Clears the five buttons of device 0 only: its entries come first in the step tables, and the
// window side holds a single set.
void ClearAllButtons()
{
    memset(g_IOState.mouseDown, 0, kIOButtonCount);
    memset(g_IOState.mousePressed, 0, kIOButtonCount);
    memset(g_IOState.mouseReleased, 0, kIOButtonCount);
    memset(g_IOWindowState.mouseDown, 0, kIOButtonCount);
    memset(g_IOWindowState.mousePressed, 0, kIOButtonCount);
    memset(g_IOWindowState.mouseReleased, 0, kIOButtonCount);
    // Drops the low five bits, the contact bit among them, and marks the word as cleared by a
    // script so that no release follows. A word of 0x1 becomes 0x20000000.
    g_IOWindowState.deviceWord[0] = (g_IOWindowState.deviceWord[0] & ~0x1Fu) | kDeviceCleared;
}

void F_MouseClear(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, 0);
    const int32_t button = IntArg(a, argc, 0);
    // Pumped first for the same reason as in F_KeyboardClear: a queued button message must not
    // undo the clear.
    os::MessagePump_Run();
    if (button == -1) {
        ClearAllButtons();
    } else {
        IO_ClearMouseButton(button);
    }
}

void F_IoClear(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    ReturnReal(r, 0);
    os::MessagePump_Run();
    IO_Clear();
}

void F_DeviceMouseCheckButton(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, IO_MouseButtonCheck(IntArg(a, argc, 0), IntArg(a, argc, 1)));
}
void F_DeviceMouseCheckButtonPressed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, IO_MouseButtonPressed(IntArg(a, argc, 0), IntArg(a, argc, 1)));
}
void F_DeviceMouseCheckButtonReleased(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, IO_MouseButtonReleased(IntArg(a, argc, 0), IntArg(a, argc, 1)));
}
void F_DeviceMouseX(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, IO_GetDeviceMouseRoomX(IntArg(a, argc, 0)));
}
void F_DeviceMouseY(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    ReturnReal(r, IO_GetDeviceMouseRoomY(IntArg(a, argc, 0)));
}

// Guards the direct reads of deviceX and deviceY, which have ten entries, so devices 0 to 9 pass.
bool KnownDevice(int32_t device) { return device >= 0 && device < kIODeviceCount; }

// Window coordinates as latched, with no view applied, unlike F_DeviceMouseX, which maps to the
// room. An unknown device gives 0.
void F_DeviceMouseRawX(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const int32_t d = IntArg(a, argc, 0);
    ReturnReal(r, KnownDevice(d) ? g_IOState.deviceX[d] : 0);
}
void F_DeviceMouseRawY(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const int32_t d = IntArg(a, argc, 0);
    ReturnReal(r, KnownDevice(d) ? g_IOState.deviceY[d] : 0);
}

// Without GUI scaling the GUI is the window.
void DeviceToGui(int32_t device, double* gx, double* gy)
{
    const double x = g_IOState.deviceX[device], y = g_IOState.deviceY[device];
    *gx = x;
    *gy = y;
    // The outputs already hold the window position, so they are defined even when no hook is
    // installed.
    if (Input_Hooks().windowToGui) Input_Hooks().windowToGui(x, y, gx, gy);
}

void F_DeviceMouseXToGui(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const int32_t d = IntArg(a, argc, 0);
    // An unknown device returns before r is written, so the result stays as the caller prepared
    // it; the raw functions give 0 instead.
    if (!KnownDevice(d)) return;
    double gx, gy;
    DeviceToGui(d, &gx, &gy);
    // Rounds down rather than toward zero, so a position just left of the GUI stays negative: -0.3
    // gives -1, and 12.7 gives 12.
    ReturnReal(r, std::floor(gx));
}
void F_DeviceMouseYToGui(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* a)
{
    const int32_t d = IntArg(a, argc, 0);
    if (!KnownDevice(d)) return;
    double gx, gy;
    DeviceToGui(d, &gx, &gy);
    ReturnReal(r, std::floor(gy));
}

// Lets scripts call functions that have nothing to do here; they get 0 back.
void F_NoEffect(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { ReturnReal(r, 0); }

}  // namespace

// The last column is the argument count passed to Function_Add. It need not match what the handler
// reads: keyboard_virtual_show is entered with 4, and its handler ignores them all.
void InitInteractionFunctions()
{
    static const FunctionEntry kFunctions[] = {
        {"keyboard_check", F_KeyboardCheck, 1},
        {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
        {"keyboard_check_released", F_KeyboardCheckReleased, 1},
        {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
        {"keyboard_set_map", F_KeyboardSetMap, 2},
        {"keyboard_get_map", F_KeyboardGetMap, 1},
        {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
        {"keyboard_key_press", F_KeyboardKeyPress, 1},
        {"keyboard_key_release", F_KeyboardKeyRelease, 1},
        {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
        {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
        {"keyboard_clear", F_KeyboardClear, 1},
        {"keyboard_virtual_show", F_KeyboardVirtualShow, 4},
        {"keyboard_virtual_hide", F_KeyboardVirtualHide, 0},
        {"keyboard_virtual_status", F_KeyboardVirtualStatus, 0},
        {"keyboard_virtual_height", F_KeyboardVirtualHeight, 0},
        {"mouse_check_button", F_MouseCheckButton, 1},
        {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
        {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
        {"mouse_wheel_up", F_MouseWheelUp, 0},
        {"mouse_wheel_down", F_MouseWheelDown, 0},
        {"mouse_clear", F_MouseClear, 1},
        {"io_clear", F_IoClear, 0},
    };
    for (const FunctionEntry& f : kFunctions) Function_Add(f.name, f.handler, f.argc);
}

void InitDeviceMouseFunctions()
{
    static const FunctionEntry kFunctions[] = {
        {"device_mouse_check_button", F_DeviceMouseCheckButton, 2},
        {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2},
        {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2},
        {"device_mouse_x", F_DeviceMouseX, 1},
        {"device_mouse_y", F_DeviceMouseY, 1},
        {"device_mouse_raw_x", F_DeviceMouseRawX, 1},
        {"device_mouse_raw_y", F_DeviceMouseRawY, 1},
        {"device_mouse_x_to_gui", F_DeviceMouseXToGui, 1},
        {"device_mouse_y_to_gui", F_DeviceMouseYToGui, 1},
        {"device_mouse_dbclick_enable", F_NoEffect, 0},
        {"browser_input_capture", F_NoEffect, 1},
    };
    for (const FunctionEntry& f : kFunctions) Function_Add(f.name, f.handler, f.argc);
}

// Posts one key-up for each marked key and removes the mark, so a second call posts nothing. The
// keys come up only when the posted messages are delivered.
void Input_ReleaseHeldKeys()
{
    for (int32_t k = 1; k < 255; ++k) {
        if (!g_extras.synthesised[k]) continue;
        os::Events_Post(IO_MESSAGE_KEY_UP, k, 0);
        g_extras.synthesised[k] = 0;
    }
}

// Forgets the marks without posting any key-up. Where held keys must be released,
// Input_ReleaseHeldKeys has to run before this.
void InputBuiltins_Reset() { g_extras = KeyboardExtras(); }
