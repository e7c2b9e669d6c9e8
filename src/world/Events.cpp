#include "world/Events.h"

#include "core/Error.h"
#include "vm/CodeObject.h"
#include "world/GameControl.h"
#include "world/Instance.h"

EventState g_EventState;
bool g_ArgumentRelative = false;

namespace {

// Kinds that still run on persistent instances (or in a persistent room)
// while a room change is pending: Create, Destroy, Alarm, Other, Pre-Create.
constexpr uint32_t kKindsDuringRoomChange = 0x4087;

// Restores the current event, the depth and argument_relative however the
// event's code is left.
class EventScope {
public:
    EventScope() : m_saved(g_EventState), m_relative(g_ArgumentRelative) {}
    ~EventScope()
    {
        g_EventState = m_saved;
        g_ArgumentRelative = m_relative;
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    EventState m_saved;
    bool m_relative;
};

bool HeldBackByRoomChange(const CInstance& instance, int32_t kind)
{
    // The room change first: most events run with none pending, and the
    // flags lie on a line of the instance the event need not touch.
    if (g_NewRoom == ROOM_CHANGE_NONE || (instance.m_instanceFlags & INSTANCE_UI_LAYER)) return false;
    const bool persistent = (instance.m_instanceFlags & INSTANCE_PERSISTENT) || g_World.room->persistent;
    if (!persistent) return true;
    return kind < 0 || kind > 14 || !((kKindsDuringRoomChange >> kind) & 1);
}

// The event's code, its result dropped; argument_relative is the caller's to
// clear and restore.
void RunEventCode(CEvent* event, CInstance* self, CInstance* other) { Code_Run(self, other, event->code, nullptr); }

}  // namespace

void CEvent_Execute(CEvent* event, CInstance* self, CInstance* other)
{
    const bool relative = g_ArgumentRelative;
    g_ArgumentRelative = false;
    if (event->code) {
        try {
            RunEventCode(event, self, other);
        } catch (...) {
            g_ArgumentRelative = relative;
            throw;
        }
    }
    g_ArgumentRelative = relative;
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t kind, int32_t number)
{
    CEvent* event = Object_FindEvent(objectIndex, Event_Key(kind, number));
    if (!event) return;
    EventScope scope;
    if (++g_EventState.depth > kEventDepthLimit) {
        Error_Raise("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    g_EventState.kind = kind;
    g_EventState.object = event->objectIndex;
    g_EventState.number = number;
    // The scope restores argument_relative.
    g_ArgumentRelative = false;
    if (event->code) RunEventCode(event, self, other);
}

bool Instance_DispatchEvent(CScriptObject* self, CInstance* other, int32_t objectIndex, int32_t kind, int32_t number)
{
    if (!self || self->m_objectKind != OBJECT_KIND_INSTANCE) {
        Error_Raise("Attempt to dispatch event on non-instance object");
        return false;
    }
    auto* instance = static_cast<CInstance*>(self);
    if (!g_World.room) return false;
    if (kind == EVENT_CLEAN_UP) {
        if (!(instance->m_instanceFlags & INSTANCE_CREATED)) return false;
    } else if (HeldBackByRoomChange(*instance, kind)) {
        return false;
    }
    PerformEvent(instance, other, objectIndex, kind, number);
    return true;
}

bool Event_Perform(CScriptObject* self, CInstance* other, int32_t kind, int32_t number)
{
    if (!self) return false;
    const int32_t objectIndex =
        self->m_objectKind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(self)->m_objectIndex : -1;
    return Error_RunUnhandled([&] { return Instance_DispatchEvent(self, other, objectIndex, kind, number); });
}

void Event_PerformAll(int32_t kind, int32_t number)
{
    if (g_NewRoom != ROOM_CHANGE_NONE || !g_World.room) return;
    for (CInstance* i = g_World.room->activeHead; i;) {
        CInstance* next = i->m_nextInRoom;
        if (i->IsLive()) Instance_DispatchEvent(i, i, i->m_objectIndex, kind, number);
        i = next;
    }
}
