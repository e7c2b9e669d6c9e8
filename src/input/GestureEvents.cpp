/*
 * Queues the gesture events that recognizers raise during an update and later performs them on
 * instances. Each entry holds an event kind, a data map and target instance ids; dispatch shows
 * the map through the eventData hook, runs the targets' events and then the global listeners. Maps
 * outlive the dispatch and are destroyed by the next clear, so a step clears, adds, then
 * dispatches. The coordinate helpers beside the queue go through optional hooks and fall back to
 * the unconverted point or to -1.
 */
#include "input/GesturesInternal.h"

#include "input/InputDispatch.h"
#include "input/IOState.h"
#include "world/Events.h"
#include "world/ObjectType.h"

#include <algorithm>
#include <cmath>

namespace {

struct QueuedEvent {
    int32_t kind;
    int32_t map;
    // Ids rather than pointers, since an instance may be gone by the time its event is delivered.
    std::vector<int32_t> targets;
};

struct EventQueue {
    std::vector<QueuedEvent> events;
    size_t used = 0;  // events beyond this are kept only for their storage
    // Negative means not counted yet; GestureEvents_Forget brings it back to that.
    int32_t listeners = -1;
};
EventQueue g_queue;

int32_t CountListeners()
{
    int32_t n = 0;
    for (int32_t k = 0; k < GESTURE_KIND_COUNT; ++k)
        for (const bool global : {false, true})
            n += static_cast<int32_t>(Event_ObjectList(EVENT_GESTURE, Gesture_EventNumber(k, global)).size());
    return n;
}

// The point an instance is tested at, by its collision space.
bool Hit(CInstance* i, float roomX, float roomY)
{
    // A GUI layer instance is tested at the cursor's GUI position, whatever point the caller
    // passed.
    if (i->m_instanceFlags & INSTANCE_GUI_LAYER) return i->CollisionPoint(g_Cursor.guiX, g_Cursor.guiY, true);
    if (i->m_instanceFlags & INSTANCE_UI_LAYER) {
        int32_t x = g_IOState.deviceX[0], y = g_IOState.deviceY[0];
        if (Input_Hooks().windowToRoom) Input_Hooks().windowToRoom(x, y, &x, &y, false);
        return i->CollisionPoint(static_cast<float>(x), static_cast<float>(y), true);
    }
    return i->CollisionPoint(roomX, roomY, true);
}

bool Receives(const CInstance* i, int64_t stamp)
{
    return i && !(i->m_instanceFlags & kInstanceNotLive) && i->m_creationStamp <= stamp;
}

void Deliver(const QueuedEvent& e)
{
    const int32_t number = Gesture_EventNumber(e.kind, false);
    // Each of the two rounds takes its own stamp, and Receives turns away instances with a later
    // creation stamp.
    int64_t stamp = g_PhaseStamp++;
    for (const int32_t id : e.targets) {
        CInstance* i = Instance_FindById(id);
        // The targets of a drag or a two-touch gesture were gathered for a whole family of events,
        // so an instance that has just the dragging event is also listed for the drag start;
        // HasEvent sorts that out.
        if (Receives(i, stamp) && i->m_object && i->m_object->HasEvent(EVENT_GESTURE, number))
            Event_Perform(i, i, EVENT_GESTURE, number);
    }
    const int32_t global = Gesture_EventNumber(e.kind, true);
    stamp = g_PhaseStamp++;
    ForEachListener(EVENT_GESTURE, global, [&](CInstance* i) {
        if (Receives(i, stamp)) Event_Perform(i, i, EVENT_GESTURE, global);
    });
}

}  // namespace

int32_t GestureMap::Create() const
{
    const GestureHooks& h = Gesture_Hooks();
    return h.createMap ? h.createMap(count, pairs) : -1;
}

int32_t Gesture_EventNumber(int32_t kind, bool global)
{
    if (kind < 0 || kind >= GESTURE_KIND_COUNT) return -1;
    return global ? kGestureGlobalOffset + kind : kind;
}

int32_t Gesture_ViewAt(int32_t x, int32_t y)
{
    const GestureHooks& h = Gesture_Hooks();
    return h.viewAt ? h.viewAt(x, y) : -1;
}

void Gesture_RoomPoint(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    *roomX = x;
    *roomY = y;
    const GestureHooks& h = Gesture_Hooks();
    if (view >= 0 && h.windowToRoomInView) h.windowToRoomInView(view, x, y, roomX, roomY);
    else if (Input_Hooks().windowToRoom) Input_Hooks().windowToRoom(x, y, roomX, roomY, true);
}

void Gesture_GuiPoint(double x, double y, double* guiX, double* guiY)
{
    *guiX = x;
    *guiY = y;
    if (Input_Hooks().windowToGui) Input_Hooks().windowToGui(x, y, guiX, guiY);
}

void GestureEvents_Add(int32_t kind, int32_t map, const std::vector<int32_t>& targets)
{
    // Slots past `used` are taken again with their target storage; a new one is appended when none
    // is left.
    if (g_queue.used == g_queue.events.size()) g_queue.events.emplace_back();
    QueuedEvent& e = g_queue.events[g_queue.used++];
    e.kind = kind;
    e.map = map;
    e.targets.assign(targets.begin(), targets.end());
}

void GestureEvents_Clear()
{
    const GestureHooks& h = Gesture_Hooks();
    for (size_t n = 0; n < g_queue.used; ++n) {
        QueuedEvent& e = g_queue.events[n];
        if (e.map != -1 && h.destroyMap) h.destroyMap(e.map);
        e.map = -1;
        e.targets.clear();
    }
    g_queue.used = 0;
}

void GestureEvents_Dispatch()
{
    int32_t* data = Gesture_Hooks().eventData;
    for (size_t n = 0; n < g_queue.used; ++n) {
        if (data) *data = g_queue.events[n].map;
        Deliver(g_queue.events[n]);
    }
    if (data) *data = -1;
}

bool GestureEvents_Listened()
{
    if (g_queue.listeners < 0) g_queue.listeners = CountListeners();
    return g_queue.listeners > 0;
}

void GestureEvents_Forget()
{
    GestureEvents_Clear();
    g_queue.listeners = -1;
}

void Gesture_CollectInstances(float x, float y, int32_t number, std::vector<int32_t>* targets, bool append)
{
    if (!append) targets->clear();
    const size_t before = targets->size();
    int32_t roomX = static_cast<int32_t>(x), roomY = static_cast<int32_t>(y);
    if (Input_Hooks().windowToRoom) Input_Hooks().windowToRoom(roomX, roomY, &roomX, &roomY, true);
    const int64_t stamp = g_PhaseStamp++;
    ForEachListener(EVENT_GESTURE, number, [&](CInstance* i) {
        if (i->m_creationStamp > stamp || !Hit(i, static_cast<float>(roomX), static_cast<float>(roomY))) return;
        // Compares with the ids present before this call: with 5 and 9 listed, a hit on 9 is
        // skipped and 12 is added. The iterators are made anew each time because push_back can
        // move the storage.
        if (append && std::find(targets->begin(), targets->begin() + static_cast<ptrdiff_t>(before), i->m_id) !=
                          targets->begin() + static_cast<ptrdiff_t>(before))
            return;
        targets->push_back(i->m_id);
    });
}
