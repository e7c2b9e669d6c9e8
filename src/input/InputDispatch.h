// Input events dispatched to instances: the keyboard, key-press,
// key-release, mouse and joystick events of one event number go to every
// instance of the object types listening to it, in the listener lists'
// order. Each dispatch takes its own stamp of the world's phase counter, so
// instances made while it runs get nothing from it, and instances destroyed
// or deactivated earlier in it are passed over. Main thread only.
#pragma once

#include "world/EventLists.h"
#include "world/Instance.h"

#include <cstdint>

// Mouse-kind event numbers.
enum : int32_t {
    MOUSE_LEFT_BUTTON = 0,     // 1 right, 2 middle: held over the instance
    MOUSE_NO_BUTTON = 3,
    MOUSE_LEFT_PRESSED = 4,    // 5, 6
    MOUSE_LEFT_RELEASED = 7,   // 8, 9
    MOUSE_ENTER = 10,
    MOUSE_LEAVE = 11,
    MOUSE_JOYSTICK1_LEFT = 16, // right, up, down follow; buttons 1-8 from 21
    MOUSE_JOYSTICK2_LEFT = 31, // buttons 1-8 from 36
    MOUSE_GLOBAL_LEFT_BUTTON = 50,
    MOUSE_GLOBAL_LEFT_PRESSED = 53,
    MOUSE_GLOBAL_LEFT_RELEASED = 56,
    MOUSE_WHEEL_UP = 60,
    MOUSE_WHEEL_DOWN = 61,
};
constexpr int32_t kJoystickButtonOffset = 5;  // from a joystick's "left" to its button 1

// The mouse-over word: the hover state in bits 0-1 (1 inside, 2 outside),
// and in bits 2-3 which of those bits the last test changed.
enum : int16_t {
    MOUSE_OVER_INSIDE = 1,
    MOUSE_OVER_OUTSIDE = 2,
    MOUSE_OVER_ENTERED = 0x4 | MOUSE_OVER_INSIDE,
    MOUSE_OVER_LEFT = 0x8 | MOUSE_OVER_OUTSIDE,
};

// Where the cursor is for this step's mouse events, found once per mouse
// pass: in the room (through the views and their cameras), in the window,
// for instances on UI layers (through the views without cameras) and on
// GUI layers (through the window-to-GUI transform).
struct CursorPoints {
    int32_t roomX = 0, roomY = 0;
    int32_t windowX = 0, windowY = 0;
    int32_t uiX = 0, uiY = 0;
    float guiX = 0, guiY = 0;
};
extern CursorPoints g_Cursor;
// Finds the points from device 0's window position.
void Input_LocateCursor();

// Plain dispatches: every listener of the number gets the event.
void HandleKeyboard(int32_t key);
void HandleKeyPress(int32_t key);
void HandleKeyRelease(int32_t key);
void HandleMouseButtons(int32_t number);
void HandleJoystickEvent(int32_t number);
// Only the listeners under the cursor get the event.
void HandleInstanceMouse(int32_t number);
// Tests the listeners of mouse enter and leave once each, then sends
// enter to those the cursor came onto and leave to those it went off.
void HandleMouseEnterLeave();
// Whether the cursor lies in the instance, in the instance's collision
// space (precise masks included).
bool Input_CursorIn(CInstance* instance);

// Calls visit for each live instance in the object type's own list. The
// list may grow while events run, so it is walked by position.
template <class Visit>
void ForEachInstanceOf(int32_t objectIndex, Visit visit)
{
    const CObjectType* type = Object_FindByIndex(objectIndex);
    if (!type) return;
    const CInstanceList& list = type->m_instances;
    for (size_t n = 0; n < list.Positions(); ++n) {
        CInstance* i = list.At(n);
        if (i && !(i->m_instanceFlags & kInstanceNotLive)) visit(i);
    }
}

// The same for the object types listening to (kind, number), in list order.
template <class Visit>
void ForEachListener(int32_t kind, int32_t number, Visit visit)
{
    for (int32_t index : Event_ObjectList(kind, number)) ForEachInstanceOf(index, visit);
}
