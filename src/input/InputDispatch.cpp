#include "input/InputDispatch.h"

#include "input/IOState.h"
#include "world/Events.h"

#include <algorithm>
#include <vector>

CursorPoints g_Cursor;

namespace {

constexpr auto kEveryone = [](CInstance*) { return true; };

// One dispatch under its own stamp; `wanted` picks the instances that get
// the event.
template <class Wanted = decltype(kEveryone)>
void Dispatch(int32_t kind, int32_t number, Wanted wanted = kEveryone)
{
    const int64_t stamp = g_PhaseStamp++;
    ForEachListener(kind, number, [=](CInstance* i) {
        if (i->m_creationStamp <= stamp && wanted(i)) Event_Perform(i, i, kind, number);
    });
}

int16_t NextMouseOver(int16_t word, bool inside)
{
    const int16_t state = inside ? MOUSE_OVER_INSIDE : MOUSE_OVER_OUTSIDE;
    return static_cast<int16_t>(state | ((word ^ state) & 3) << 2);
}

bool Entered(CInstance* i) { return (i->m_mouseState & MOUSE_OVER_ENTERED) == MOUSE_OVER_ENTERED; }
bool Left(CInstance* i) { return (i->m_mouseState & MOUSE_OVER_LEFT) == MOUSE_OVER_LEFT; }

}  // namespace

void Input_LocateCursor()
{
    CursorPoints& c = g_Cursor;
    c.windowX = c.roomX = c.uiX = g_IOState.deviceX[0];
    c.windowY = c.roomY = c.uiY = g_IOState.deviceY[0];
    double gx = c.windowX, gy = c.windowY;
    const InputHooks& hooks = Input_Hooks();
    if (hooks.windowToRoom) {
        hooks.windowToRoom(c.windowX, c.windowY, &c.roomX, &c.roomY, true);
        hooks.windowToRoom(c.windowX, c.windowY, &c.uiX, &c.uiY, false);
    }
    if (hooks.windowToGui) hooks.windowToGui(c.windowX, c.windowY, &gx, &gy);
    c.guiX = static_cast<float>(gx);
    c.guiY = static_cast<float>(gy);
}

bool Input_CursorIn(CInstance* i)
{
    const CursorPoints& c = g_Cursor;
    if (i->m_instanceFlags & INSTANCE_GUI_LAYER) return i->CollisionPoint(c.guiX, c.guiY, true);
    if (i->m_instanceFlags & INSTANCE_UI_LAYER)
        return i->CollisionPoint(static_cast<float>(c.uiX), static_cast<float>(c.uiY), true);
    return i->CollisionPoint(static_cast<float>(c.roomX), static_cast<float>(c.roomY), true);
}

void HandleKeyboard(int32_t key) { Dispatch(EVENT_KEYBOARD, key); }
void HandleKeyPress(int32_t key) { Dispatch(EVENT_KEY_PRESS, key); }
void HandleKeyRelease(int32_t key) { Dispatch(EVENT_KEY_RELEASE, key); }
void HandleMouseButtons(int32_t number) { Dispatch(EVENT_MOUSE, number); }
void HandleJoystickEvent(int32_t number) { Dispatch(EVENT_MOUSE, number); }
void HandleInstanceMouse(int32_t number)
{
    Dispatch(EVENT_MOUSE, number, [](CInstance* i) { return Input_CursorIn(i); });
}

void HandleMouseEnterLeave()
{
    // Taking the instance's stamp up to this one tests an instance that
    // listens to both events once.
    const int64_t stamp = g_PhaseStamp++;
    int16_t changes = 0;
    const auto test = [stamp, &changes](CInstance* i) {
        if (i->m_creationStamp >= stamp) return;
        i->m_creationStamp = stamp;
        i->m_mouseState = NextMouseOver(i->m_mouseState, Input_CursorIn(i));
        changes |= i->m_mouseState;
    };
    // No event runs during the test, so the instances of a type listening
    // to both were all seen with the enter listeners (ascending lists).
    const std::vector<int32_t>& enter = Event_ObjectList(EVENT_MOUSE, MOUSE_ENTER);
    for (int32_t index : enter) ForEachInstanceOf(index, test);
    for (int32_t index : Event_ObjectList(EVENT_MOUSE, MOUSE_LEAVE))
        if (!std::binary_search(enter.begin(), enter.end(), index)) ForEachInstanceOf(index, test);
    // Only this test sets the change bits (a new instance has none), so
    // without a change nobody can receive the event: the walk is skipped,
    // not the stamp.
    (changes & MOUSE_OVER_ENTERED) == MOUSE_OVER_ENTERED ? Dispatch(EVENT_MOUSE, MOUSE_ENTER, [](CInstance* i) { return Entered(i); }) : void(g_PhaseStamp++);
    (changes & MOUSE_OVER_LEFT) == MOUSE_OVER_LEFT ? Dispatch(EVENT_MOUSE, MOUSE_LEAVE, [](CInstance* i) { return Left(i); }) : void(g_PhaseStamp++);
}
