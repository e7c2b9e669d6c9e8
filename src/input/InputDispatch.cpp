#include "input/InputDispatch.h"

#include "input/IOState.h"
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/Instance.h"

#include <initializer_list>

CursorPoints g_Cursor;

namespace {

// Calls visit for each live instance in the own lists of the object types
// listening to (kind, number). The lists may grow while events run, so
// they are walked by position.
template <class Visit>
void ForEachListener(int32_t kind, int32_t number, Visit visit)
{
    for (int32_t index : Event_ObjectList(kind, number)) {
        const CObjectType* type = Object_FindByIndex(index);
        if (!type) continue;
        const CInstanceList& list = type->m_instances;
        for (size_t n = 0; n < list.Positions(); ++n) {
            CInstance* i = list.At(n);
            if (i && !(i->m_instanceFlags & kInstanceNotLive)) visit(i);
        }
    }
}

// One dispatch under its own stamp; `wanted` (when given) picks the
// instances that get the event.
void Dispatch(int32_t kind, int32_t number, bool (*wanted)(CInstance*) = nullptr)
{
    const int64_t stamp = g_PhaseStamp++;
    ForEachListener(kind, number, [=](CInstance* i) {
        if (i->m_creationStamp > stamp || (wanted && !wanted(i))) return;
        Event_Perform(i, i, kind, number);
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
void HandleInstanceMouse(int32_t number) { Dispatch(EVENT_MOUSE, number, Input_CursorIn); }

void HandleMouseEnterLeave()
{
    // Taking the instance's stamp up to this one tests an instance that
    // listens to both events once.
    const int64_t stamp = g_PhaseStamp++;
    for (int32_t number : {MOUSE_ENTER, MOUSE_LEAVE}) {
        ForEachListener(EVENT_MOUSE, number, [stamp](CInstance* i) {
            if (i->m_creationStamp >= stamp) return;
            i->m_creationStamp = stamp;
            i->m_mouseState = NextMouseOver(i->m_mouseState, Input_CursorIn(i));
        });
    }
    Dispatch(EVENT_MOUSE, MOUSE_ENTER, Entered);
    Dispatch(EVENT_MOUSE, MOUSE_LEAVE, Left);
}
