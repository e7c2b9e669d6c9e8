// Sequence events: event members, the queues of crossed broadcast messages
// and moments, and their dispatch.
#include "sequences/SequenceEvents.h"
#include "sequences/KeyframeStore.h"
#include "sequences/Sequence.h"

#include "core/ObjectOps.h"
#include "core/RValue.h"
#include "core/ScriptMethod.h"
#include "ds/DSCore.h"
#include "ds/DSMap.h"
#include "layers/Layer.h"
#include "world/EventWalk.h"
#include "world/Events.h"
#include "world/Room.h"

#include <cmath>
#include <vector>

namespace {

// Collects the message and moment keyframes that a moving head crosses and runs their handlers
// later, and also calls the event members of running sequences. Crossed keyframes go into one of
// three queues, picked by SequenceQueue, with the element or instance id they concern. The
// dispatchers go through a queue by index, so records added by handlers are handled in the same
// pass. The sprite queue is cleared by its dispatcher; the other two wait for Sequence_ClearQueue,
// and running them again before that would repeat their events.
struct QueuedEvent {
    SequenceKeyframe* keyframe;
    int64_t target;
};

// Emptied by their count; the storage stays for the next frame.
std::vector<QueuedEvent> g_queues[3];

const char* MemberOf(int32_t kind, int32_t number)
{
    // A pair of kind and number without a member gives null, on which Sequence_PerformEventAll
    // returns before visiting an element.
    if (kind == SEQUENCE_EVENT_STEP) {
        switch (number) {
        case 0: return "event_step";
        case 1: return "event_step_begin";
        case 2: return "event_step_end";
        default: return nullptr;
        }
    }
    if (kind == SEQUENCE_EVENT_OTHER && number == 75) return "event_async_system";
    if (kind == SEQUENCE_EVENT_OTHER && number == 76) return "event_broadcast_message";
    return nullptr;
}

// Calls the method with its bound self cleared; the result is dropped.
void CallUnbound(const RValue* value, SequenceInstance* instance)
{
    if (!value || RValue_GetKind(value) != RV_OBJECT || !value->obj) return;
    if (value->obj->m_objectKind != OBJECT_KIND_METHOD) return;
    auto* method = static_cast<CScriptMethod*>(value->obj);
    // The bound self is dropped in the method object itself and not put back, so the method runs
    // on the sequence instance now and stays unbound for later calls.
    RValue_Free(&method->m_boundSelf);
    method->m_boundSelf.kind = RV_UNDEFINED;
    RValue result{};
    result.kind = RV_UNDEFINED;
    ScriptFunction_Invoke(instance, instance, &result, method, 0, nullptr);
    RValue_Free(&result);
}

// Whether the element id names a sequence element of the room; its
// running instance, or null.
SequenceInstance* RunningInstance(CRoom* room, int32_t id)
{
    CLayerElement* e = Layer_FindElement(room, id, nullptr);
    // The pending-removal bit is masked out, so an element waiting for its removal still counts as
    // a sequence.
    if (!e || (e->kind & ~kLayerElementRemovalPending) != LAYER_ELEMENT_SEQUENCE) return nullptr;
    SequenceInstance* i = SequenceInstance_Get(static_cast<CLayerSequenceElement*>(e)->instanceId);
    return i && !i->paused && !i->finished ? i : nullptr;
}

// One queued message round: the map in event_data, the sequences' member,
// then every instance with a Broadcast Message event that existed before.
void Broadcast(const char* eventType, int64_t elementId, const std::string& message)
{
    const DSMapPair pairs[] = {{"event_type", 0, eventType},
                               {"element_id", static_cast<double>(elementId), nullptr},
                               {"message", 0, message.c_str()}};
    const int32_t map = DSMap_CreateFromPairs(3, pairs);
    // The map's id is published before the handlers run, as they read the map through it, and is
    // reset to -1 once the map is destroyed. The lock covers the destruction alone, not the
    // handlers.
    g_DSEventDataMap = map;
    Sequence_PerformEventAll(SEQUENCE_EVENT_OTHER, 76);
    ForEachWithEvent(EVENT_OTHER, 76, kInstanceNotLive, [](CInstance* i) { Event_Perform(i, i, EVENT_OTHER, 76); });
    {
        DSLockGuard lock;
        DSMap_Destroy(map);
    }
    g_DSEventDataMap = -1;
}

// Drains a message queue; records appended meanwhile are sent too.
void DispatchMessages(std::vector<QueuedEvent>& queue, const char* eventType)
{
    for (size_t n = 0; n < queue.size(); ++n) {
        // The record is copied because a handler may queue more, and the vector could then move
        // its storage and leave a reference dangling.
        const QueuedEvent record = queue[n];
        const SequenceKeyframeData* data = record.keyframe ? record.keyframe->GetFirstChannel() : nullptr;
        if (!data || data->dataClass != KEYFRAME_DATA_MESSAGE) continue;
        for (const auto& text : static_cast<const SequenceMessageEventKeyframeData*>(data)->events)
            Broadcast(eventType, record.target, text ? *text : std::string());
    }
}

// The advance per game frame of a sequence at the rate.
double StepOf(const Sequence& s, double framesPerSecond, float speedScale)
{
    // Speed type 0 counts units per second: 30 at 60 frames per second gives 0.5 a frame, and a
    // scale of 2 makes it 1. A scale of 0 is passed over rather than multiplied in.
    double g = s.playbackSpeed;
    if (s.playbackSpeedType == 0) g = static_cast<float>(g / framesPerSecond);
    if (speedScale != 0) g *= speedScale;
    return g;
}

}  // namespace

void Sequence_RunEventMember(Sequence* sequence, const char* member, SequenceInstance* instance)
{
    if (sequence && instance) CallUnbound(sequence->FindVariableByName(member), instance);
}

void Sequence_PerformEventAll(int32_t kind, int32_t number)
{
    CRoom* room = g_World.room;
    const char* member = MemberOf(kind, number);
    if (!room || !room->layers || !member) return;
    // Handlers may add or remove elements: the list is read by index.
    const std::vector<int32_t>& ids = room->layers->sequenceElements;
    for (size_t n = 0; n < ids.size(); ++n) {
        SequenceInstance* i = RunningInstance(room, ids[n]);
        if (i) Sequence_RunEventMember(i->Playing(), member, i);
    }
}

void Sequence_QueueCrossed(SequenceQueue queue, const Sequence& sequence, const SequenceKeyframeStore* store,
                           double step, float direction, float from, float to, bool wrapped, int64_t target)
{
    if (!store || store->GetCount() == 0) return;
    // A negative step plays against the given direction, so the sign moves into the direction and
    // the step's size is used below: a step of -0.5 gives an inverse of 2.
    if (step < 0) direction = -direction;
    int32_t first[2], last[2];
    const auto inverseStep = static_cast<float>(1.0 / std::fabs(step));
    if (!store->GetKeyframesInRange(sequence.playbackType, inverseStep, sequence.length, from, to, direction, first,
                                    last, true, wrapped))
        return;
    for (int run = 0; run < 2; ++run) {
        if (first[run] < 0) continue;
        // A run whose last index is below its first is queued downwards, so the records keep the
        // order of the run.
        const int32_t by = last[run] < first[run] ? -1 : 1;
        for (int32_t k = first[run];; k += by) {
            g_queues[queue].push_back({store->At(k), target});
            if (k == last[run]) break;
        }
    }
}

void SequenceInstance_QueueMessages(SequenceInstance* instance, const Sequence& sequence, int32_t elementId,
                                    double gameSpeed)
{
    // The target is the element id, which Broadcast later hands to the handlers as element_id.
    Sequence_QueueCrossed(QUEUE_SEQUENCE_MESSAGES, sequence, sequence.messages,
                          StepOf(sequence, gameSpeed, instance->speedScale), instance->headDirection,
                          instance->lastHeadPosition, instance->headPosition, instance->wrapped, elementId);
}

void SequenceInstance_QueueMoments(SequenceInstance* instance, const Sequence& sequence, double gameSpeed)
{
    // Moments carry the instance id instead, because Sequence_RunMomentEvents has to find the
    // instance again to call the method on it.
    Sequence_QueueCrossed(QUEUE_MOMENTS, sequence, sequence.moments, StepOf(sequence, gameSpeed, instance->speedScale),
                          instance->headDirection, instance->lastHeadPosition, instance->headPosition,
                          instance->wrapped, static_cast<int64_t>(instance->id));
}

void Sequence_QueueMessageEvents(const Sequence& sequence, int32_t elementId, double fps, float speedScale,
                                 float direction, float from, float to)
{
    Sequence_QueueCrossed(QUEUE_SPRITE_MESSAGES, sequence, sequence.messages, StepOf(sequence, fps, speedScale),
                          direction, from, to, false, elementId);
}

void Sequence_ClearQueue(SequenceQueue queue) { g_queues[queue].clear(); }

void Sequence_DispatchBroadcastEvents() { DispatchMessages(g_queues[QUEUE_SEQUENCE_MESSAGES], "sequence event"); }

void Sprite_DispatchBroadcastEvents()
{
    DispatchMessages(g_queues[QUEUE_SPRITE_MESSAGES], "sprite event");
    Sequence_ClearQueue(QUEUE_SPRITE_MESSAGES);
}

void Sequence_RunMomentEvents()
{
    std::vector<QueuedEvent>& queue = g_queues[QUEUE_MOMENTS];
    for (size_t n = 0; n < queue.size(); ++n) {
        const QueuedEvent record = queue[n];
        // The lookup happens at dispatch, so a moment whose instance is no longer found is
        // dropped, even if an earlier handler in this loop removed it.
        SequenceInstance* instance = SequenceInstance_Get(static_cast<int32_t>(record.target));
        SequenceKeyframeData* data = record.keyframe ? record.keyframe->GetFirstChannel() : nullptr;
        if (instance && data) CallUnbound(data->FindVariableByName("event"), instance);
    }
}
