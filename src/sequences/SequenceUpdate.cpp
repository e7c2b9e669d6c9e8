// The per-frame playback of sequence elements: the first-frame set-up of
// what the tracks make, the head's advance under the playback type, the
// evaluation at the new head, and the queueing of what the head crossed;
// and the frame's sequence step around it.
#include "sequences/SequenceEvents.h"
#include "sequences/SequenceUpdate.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceEvalNode.h"
#include "sequences/KeyframeStore.h"
#include "sequences/TrackPath.h"

#include "layers/Layer.h"
#include "startup/GameSpeed.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/SequenceHooks.h"

#include <cmath>

namespace {

// The first update: the instances and emitters the tracks make.
void SetUp(SequenceInstance* instance, const CLayerSequenceElement* element)
{
    // The track path is pushed and popped as a pair around the set-up. An element without a layer
    // passes -1 as the layer id.
    if (Sequence* s = instance->Playing()) {
        Sequence_PushTrackPath(s);
        instance->SetUpTrackInstances(s->firstTrack, -1, -1, element->layer ? element->layer->id : -1);
        instance->SetUpTrackAudio(s->firstTrack);
        Sequence_PopTrackPath();
    }
    // Set even when nothing is playing, so the set-up is tried only once.
    instance->started = true;
}

// A changed element gets through whatever its state, also while drawing. Otherwise a paused
// instance gets through only until it has started, so its tracks are set up and evaluated once
// before it stands still.
bool Gated(const SequenceInstance* instance, const CLayerSequenceElement* element, bool drawing)
{
    if (element->changed) return false;
    return drawing || instance->finished || (instance->paused && instance->started);
}

}  // namespace

// The indices divisible by 5 (0, 5, 10, 15) are the diagonal, so the matrix starts as identity.
// The layer's offset is added to the element's place: x 100 on a layer offset by 20 is composed at
// 120.
void SequenceElement_BuildMatrix(const CLayerSequenceElement* element, const Sequence& sequence, float out[16])
{
    const float layerX = element->layer ? element->layer->xOffset : 0;
    const float layerY = element->layer ? element->layer->yOffset : 0;
    for (int k = 0; k < 16; ++k) out[k] = k % 5 == 0 ? 1.0f : 0.0f;
    SequenceEvalNode_ComposeMatrix(out, element->x + layerX, element->y + layerY, element->xScale, element->yScale,
                                   element->angle, sequence.xorigin, sequence.yorigin);
}

void SequenceInstance_Update(CLayerSequenceElement* element, bool drawing)
{
    SequenceInstance* instance = SequenceInstance_Get(element->instanceId);
    if (!instance || Gated(instance, element, drawing)) return;
    const double gameSpeed = GameSpeed_Get();
    // Cleared before the return below, so an instance with nothing playing does not keep an old
    // wrap.
    instance->wrapped = false;
    if (!instance->started) {
        const KeyframeSearchGap gap;  // the created instances' events run
        SetUp(instance, element);
    }
    // Fetched after the set-up, because the events that run there may change what is playing.
    Sequence* s = instance->Playing();
    if (!s) return;
    Sequence_PushTrackPath(s);
    // Stored on every pass that gets here, so when the head does not advance, no movement from an
    // earlier update is left over.
    instance->lastHeadPosition = instance->headPosition;
    const bool running = !drawing && !instance->paused && !instance->finished;
    if (running) {
        float speed = s->playbackSpeed;
        // With type 0, a speed of 60 at game speed 30 advances the head by 2 per update; with type
        // 1 it advances by 60. The speed scale and direction are applied after that.
        if (s->playbackSpeedType == 0) speed = static_cast<float>(static_cast<double>(speed) / gameSpeed);
        instance->headPosition = instance->speedScale * instance->headDirection * speed + instance->headPosition;
    }
    bool finished = false, wrapped = false;
    // Runs even when the head did not advance. It can change both position and direction, so the
    // evaluation below has to come after it.
    Sequence_WrapHeadPosition(*s, &instance->headPosition, &instance->headDirection, &finished, &wrapped);
    instance->wrapped = wrapped;
    float world[16];
    SequenceElement_BuildMatrix(element, *s, world);
    SequenceInstance_Evaluate(element, s, instance, world);
    // Drawing and paused passes evaluate but queue nothing, since the head was not advanced.
    if (running) {
        SequenceInstance_QueueMessages(instance, *s, element->id, gameSpeed);
        SequenceInstance_QueueMoments(instance, *s, gameSpeed);
    }
    // Comes after the evaluation and the queueing, so the last position is still evaluated and its
    // messages and moments still queued.
    if (finished) {
        const KeyframeSearchGap gap;  // the destroyed instances' events run
        instance->ReleaseTrackInstances();
        instance->StopTrackAudio();
    }
    // Overwritten with this pass's result, so a finished instance whose element changed can become
    // unfinished again.
    instance->finished = finished;
    // The early returns do not get here, so a change made while nothing is playing stays pending.
    element->changed = 0;
    Sequence_PopTrackPath();
}

void Sequence_UpdateRoomElements()
{
    CRoom* room = g_World.room;
    // Both queues are emptied before the room is tested, so a frame without a room or layers
    // leaves nothing old in them.
    Sequence_ClearQueue(QUEUE_SEQUENCE_MESSAGES);
    Sequence_ClearQueue(QUEUE_MOMENTS);
    if (!room || !room->layers) return;
    const std::vector<int32_t>& ids = room->layers->sequenceElements;
    {
        // No game code runs between the elements' updates but in the gaps.
        const KeyframeSearchSpan span;
        // Goes by index and reads the size anew each round: instance events run inside the updates
        // and may change the list, which would invalidate an iterator.
        for (size_t n = 0; n < ids.size(); ++n) {
            CLayerElement* e = Layer_FindElement(room, ids[n], nullptr);
            // The removal flag is masked out before the kind is compared, so an element waiting to
            // be removed is still updated.
            if (e && (e->kind & ~kLayerElementRemovalPending) == LAYER_ELEMENT_SEQUENCE)
                SequenceInstance_Update(static_cast<CLayerSequenceElement*>(e), false);
        }
    }
    // Handlers are game code, so they run after the search span has closed and all elements have
    // been updated, broadcasts before moments.
    Sequence_DispatchBroadcastEvents();
    Sequence_RunMomentEvents();
}

// The world calls the sequence code through these hooks, so they have to be set before its first
// frame step.
void SequenceUpdate_Install()
{
    WorldSequenceHooks& hooks = World_SequenceHooks();
    hooks.performEventAll = Sequence_PerformEventAll;
    hooks.updateElements = Sequence_UpdateRoomElements;
    hooks.dispatchSpriteMessages = Sprite_DispatchBroadcastEvents;
    InstanceSpriteSequence_Install();
}
