// The frame's timeline phase: instances that run a timeline advance their
// position through it and perform the moments they pass. Also the world's
// side of timelines (moment events) and of the asset registry (object
// types and rooms).
#include "world/TimelineStep.h"

#include "core/Error.h"
#include "startup/AssetRegistry.h"
#include "startup/Scripts.h"
#include "startup/Timeline.h"
#include "startup/WadFile.h"
#include "vm/CodeObject.h"
#include "world/Events.h"
#include "world/GameControl.h"
#include "world/Instance.h"
#include "world/ObjectLoad.h"
#include "world/ObjectType.h"
#include "world/Room.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Restores the current event however the moment ends.
struct MomentEventScope {
    EventState saved = g_EventState;
    ~MomentEventScope()
    {
        g_EventState.kind = saved.kind;
        g_EventState.number = saved.number;
        g_EventState.object = saved.object;
    }
};

// A moment may clear or delete its own timeline while its code runs: the
// events released meanwhile are freed only when the outermost moment ends.
struct MomentsRunning {
    int32_t depth = 0;
    std::vector<CEvent*> released;
} g_moments;

// The timelines' delete hook: while a moment runs the event just joins the list, since it may be
// the very one being executed.
void DeleteMomentEvent(CEvent* event)
{
    if (g_moments.depth > 0) {
        g_moments.released.push_back(event);
        return;
    }
    delete event;
}

struct MomentRunScope {
    MomentRunScope() { ++g_moments.depth; }
    ~MomentRunScope()
    {
        // Moments nest when one performs another: the inner one takes depth from 2 to 1 and frees
        // nothing, the outer one reaches 0 and frees the list.
        if (--g_moments.depth > 0) return;
        for (CEvent* event : g_moments.released) delete event;
        g_moments.released.clear();
    }
};

void RunAction(CInstance* self, CInstance* other, TimelineAction action)
{
    MomentRunScope running;
    if (Timeline_IsScript(action)) {
        int32_t id = Timeline_ScriptOf(action);
        // Ids below 100000 are raised by that much before the call: 7 becomes 100007, while 100007
        // stays as it is.
        if (id < 100000) id += 100000;
        RValue result = {{0.0}, 0, RV_UNDEFINED};
        Function_CallByIndex(id, self, other, 0, &result, nullptr);
        RValue_Free(&result);
    } else {
        CEvent_Execute(reinterpret_cast<CEvent*>(action), self, other);
    }
}

// Moments are performed by index and the timeline is looked up again
// before each: a moment may clear or delete the timeline it belongs to.
size_t MomentCount(int32_t timeline)
{
    const CTimeLine* t = Timeline_Get(timeline);
    // Only indexes present in both lists count: 3 events with 2 times make 2 moments, and a
    // timeline that is gone makes 0.
    return t ? std::min(t->events.size(), t->times.size()) : 0;
}

// Performs the moments with from <= time < below and stops at the first later one, so it relies on
// ascending times. With times 1, 2, 3, 4, from 2 and below 4, it performs 2 and 3.
void RunAscending(CInstance* i, int32_t timeline, float from, float below)
{
    for (size_t j = 0; j < MomentCount(timeline); ++j) {
        const float time = static_cast<float>(Timeline_Get(timeline)->times[j]);
        if (time >= below) return;
        if (time >= from) Error_RunUnhandled([&] { Timeline_PerformMoment(i, i, timeline, static_cast<int32_t>(j)); });
    }
}

// The mirror of RunAscending, last moment first, for above < time <= upTo: with times 1, 2, 3, 4,
// above 2 and upTo 4, it performs 4, then 3.
void RunDescending(CInstance* i, int32_t timeline, float above, float upTo)
{
    for (size_t j = MomentCount(timeline); j-- > 0;) {
        // The moment just performed may have shortened the list; walk down to an index that still
        // exists before reading its time.
        if (j >= MomentCount(timeline)) continue;
        const float time = static_cast<float>(Timeline_Get(timeline)->times[j]);
        if (time <= above) return;
        if (time <= upTo) Error_RunUnhandled([&] { Timeline_PerformMoment(i, i, timeline, static_cast<int32_t>(j)); });
    }
}

void StepInstance(CInstance* i)
{
    CInstancePathRecord* r = i->m_path;
    // Copies, so the step keeps to the timeline, position and speed it began with even if a
    // moment's code changes them.
    const int32_t timeline = r->timelineIndex;
    const float p = r->timelinePosition, s = r->timelineSpeed, previous = r->timelinePreviousPosition;
    const bool loop = (i->m_instanceFlags & INSTANCE_TIMELINE_LOOP) != 0;
    const float next = p + s;
    if (s == 0) {
        // At speed 0 a position moved by other means still performs what it passed: from 2 to 5
        // that is times 2, 3 and 4. The previous position then becomes 5, so the next step
        // performs nothing.
        RunAscending(i, timeline, previous, p);
    } else if (s > 0) {
        RunAscending(i, timeline, p, next);
        // A moment at the new position waits for the next step: position 3 at speed 2 performs
        // times 3 and 4 and moves to 5. If a moment's code moved the position elsewhere, that
        // position is kept.
        if (i->m_path->timelinePosition == p) i->SetTimelinePosition(next);
    } else {
        RunDescending(i, timeline, next, p);
        if (i->m_path->timelinePosition == p) i->SetTimelinePosition(next);
    }
    i->SetTimelinePrevPosition(p);
    const size_t n = MomentCount(timeline);
    if (!loop || n == 0) return;
    const float last = static_cast<float>(Timeline_Get(timeline)->times[n - 1]);
    // A position exactly at the last moment stays, because that moment is still to be performed by
    // the next step; one beyond it wraps to 0.
    if (s >= 0 && i->m_path->timelinePosition > last) i->SetTimelinePosition(0);
    if (s < 0 && i->m_path->timelinePosition < 0) i->SetTimelinePosition(last);
}

bool RunsTimeline(const CInstance* i)
{
    if (!(i->m_instanceFlags & INSTANCE_TIMELINE_RUNNING) || !i->m_path) return false;
    const CTimeLine* t = Timeline_Get(i->m_path->timelineIndex);
    return t && !t->events.empty();
}

CEvent* LoadMomentEvent(uint32_t recordOffset, uint32_t timeline, uint32_t moment)
{
    const uint8_t* record = Wad_At(recordOffset, 12);
    const char* field = "event record";
    const char* problem = "lies outside the file";
    CCodeObject* code = nullptr;
    if (record && Event_ReadRecordCode(record, &code, &field, &problem)) return new CEvent(code, -1, true);
    Wad_Fail("Damaged game file: chunk TMLN, timeline %u, moment %u: %s %s\n", timeline, moment, field, problem);
    return nullptr;
}

// --- Asset records --------------------------------------------------------------------------

// The object map in its walk order: the registry indexes names from it.
void VisitObjects(void (*each)(const char* name, int32_t index, void* data), void* data)
{
    struct Visit {
        void (*each)(const char*, int32_t, void*);
        void* data;
    } visit{each, data};
    Object_ForEach(
        [](CObjectType* o, void* v) {
            auto* to = static_cast<Visit*>(v);
            to->each(o->m_name.c_str(), o->m_index, to->data);
        },
        &visit);
}

void ListObjects(std::vector<int32_t>* out)
{
    Object_ForEach(
        [](CObjectType* o, void* data) {
            // The prefix is 20 characters long, so longer names that start with it are left out as
            // well; VisitObjects still reports them.
            if (o->m_name.compare(0, 20, "__QZInternalObject__") == 0) return;
            static_cast<std::vector<int32_t>*>(data)->push_back(o->m_index);
        },
        out);
}

const char* ObjectNameOrNull(int32_t index) { return Object_Exists(index) ? Object_GetName(index) : nullptr; }
const char* RoomName(int32_t index) { return Room_Exists(index) ? g_Rooms.names[static_cast<size_t>(index)].c_str() : nullptr; }
// The object map is keyed by index: no count bounds it.
int32_t ObjectIndexLimit() { return INT32_MAX; }

}  // namespace

void Timeline_PerformMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment)
{
    // Once a room change is pending, the remaining moments of the step do nothing.
    if (g_NewRoom != ROOM_CHANGE_NONE) return;
    const CTimeLine* t = Timeline_Get(timeline);
    if (!t || moment < 0 || static_cast<size_t>(moment) >= std::min(t->events.size(), t->times.size())) return;
    const TimelineAction action = t->events[static_cast<size_t>(moment)];
    if (!action) return;
    MomentEventScope scope;
    g_EventState.object = timeline;
    // The number is the moment's time, not its index: moment 2 at time 30 gives 30.
    g_EventState.number = t->times[static_cast<size_t>(moment)];
    g_EventState.kind = EVENT_TIMELINE_MOMENT;
    RunAction(self, other, action);
}

void Timeline_StepAll()
{
    if (!g_World.room) return;
    // With the stamp at 7, instances stamped up to 7 are stepped; the counter goes to 8, and an
    // instance stamped 8 during the phase waits.
    const int64_t before = g_PhaseStamp++;
    for (CInstance* i = g_World.room->activeHead; i;) {
        // Read first, because the instance's own moments may change its link.
        CInstance* next = i->m_nextInRoom;
        if (i->IsLive() && i->m_creationStamp <= before && RunsTimeline(i)) StepInstance(i);
        i = next;
    }
}

void Timeline_InstallHooks()
{
    Timeline_Hooks().loadEvent = LoadMomentEvent;
    Timeline_Hooks().deleteEvent = DeleteMomentEvent;
    AssetTable* objects = Asset_Table(ASSET_OBJECT);
    objects->count = ObjectIndexLimit;
    objects->name = ObjectNameOrNull;
    objects->exists = Object_Exists;
    objects->visit = VisitObjects;
    objects->list = ListObjects;
    AssetTable* rooms = Asset_Table(ASSET_ROOM);
    rooms->count = Room_Count;
    rooms->name = RoomName;
    rooms->exists = Room_Exists;
}
