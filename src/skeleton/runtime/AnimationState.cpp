/*
 * Keeps a current entry for each track and, behind it, a chain of older entries still fading out,
 * linked both ways by mixingFrom and mixingTo. Setting an animation puts a new entry at the head;
 * each update advances the times and takes out entries whose fade is over. Changes are announced
 * through state->queue, and draining it is also what frees an ended entry. Update starts from the
 * times recorded when the state was last applied, so removal at trackEnd depends on applying
 * between updates.
 */
#include "skeleton/runtime/AnimationState.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kNoEnd = 2147483648.0f;

Animation* g_emptyAnimation = nullptr;

// Frees the entry and the arrays it owns, but not the shared animation. Links held by neighbouring
// entries are left as they are.
void TrackEntry_Dispose(TrackEntry* entry)
{
    SkeletonArray_Dispose(entry->timelineMode);
    SkeletonArray_Dispose(entry->timelineHoldMix);
    Skeleton_Free(entry->timelinesRotation);
    Skeleton_Free(entry);
}

void Notify(AnimationState* state, EventType type, TrackEntry* entry, Event* event)
{
    if (state->listener) state->listener(state, type, entry, event);
}

// The track's current entry, growing the track list to cover the index.
TrackEntry* ExpandToIndex(AnimationState* state, int32_t index)
{
    if (index < state->tracksCount) return state->tracks[index];
    TrackEntry** tracks = SK_NEW_ARRAY(TrackEntry*, index + 1);
    if (state->tracksCount)
        memcpy(tracks, state->tracks, sizeof(TrackEntry*) * static_cast<size_t>(state->tracksCount));
    Skeleton_Free(state->tracks);
    state->tracks = tracks;
    state->tracksCount = index + 1;
    return nullptr;
}

TrackEntry* NewTrackEntry(AnimationState* state, int32_t trackIndex, Animation* animation, int32_t loop,
                          const TrackEntry* last)
{
    TrackEntry* entry = SK_NEW(TrackEntry);
    entry->animation = animation;
    entry->trackIndex = trackIndex;
    entry->loop = loop;
    // -1 means not yet applied: SetAnimation tests nextTrackLast for it, and the first application
    // overwrites it with trackTime.
    entry->trackLast = entry->nextTrackLast = -1;
    entry->animationLast = entry->nextAnimationLast = -1;
    entry->trackEnd = kNoEnd;
    entry->timeScale = 1;
    entry->mixDuration = last ? AnimationStateData_GetMix(state->data, last->animation, animation) : 0;
    entry->interruptAlpha = 1;
    entry->timelineMode = SkeletonArray_Create<int32_t>(16);
    entry->timelineHoldMix = SkeletonArray_Create<TrackEntry*>(16);
    return entry;
}

void SetCurrent(AnimationState* state, int32_t index, TrackEntry* current, bool interrupt)
{
    TrackEntry* from = ExpandToIndex(state, index);
    state->tracks[index] = current;
    if (from) {
        if (interrupt) EventQueue_Add(state, EVENT_INTERRUPT, from);
        current->mixingFrom = from;
        from->mixingTo = current;
        current->mixTime = 0;
        // An entry interrupted partway in must fade out from the weight it had reached. If it was
        // 0.1 into a 0.4 mix, the new entry's interruptAlpha becomes 0.25 and scales the alphas of
        // the entry it replaces.
        if (from->mixingFrom && from->mixDuration > 0)
            current->interruptAlpha *= std::fmin(1.0f, from->mixTime / from->mixDuration);
        // Its rotation mixing starts afresh as it mixes out.
        from->timelinesRotationCount = 0;
    }
    EventQueue_Add(state, EVENT_START, current);
}

// Advances the chain below `to`; true when all of it has finished mixing.
bool UpdateMixingFrom(AnimationState* state, TrackEntry* to, float delta)
{
    TrackEntry* from = to->mixingFrom;
    if (!from) return true;
    const bool finished = UpdateMixingFrom(state, from, delta);
    from->animationLast = from->nextAnimationLast;
    from->trackLast = from->nextTrackLast;
    // mixTime > 0 makes even a zero-length mix last one update. With mixDuration 0.2 and mixTime
    // 0.15, a delta of 0.1 gives 0.25, and only the next call finds the mix over.
    if (to->mixTime > 0 && to->mixTime >= to->mixDuration) {
        // Held timelines can keep totalAlpha above zero after the mix is over, so such an entry
        // stays linked until the whole chain has finished. Once it is unlinked, its interruptAlpha
        // passes to the entry that now borders the next older one.
        if (from->totalAlpha == 0 || to->mixDuration == 0) {
            to->mixingFrom = from->mixingFrom;
            if (from->mixingFrom) from->mixingFrom->mixingTo = to;
            to->interruptAlpha = from->interruptAlpha;
            EventQueue_Add(state, EVENT_END, from);
        }
        return finished;
    }
    from->trackTime += delta * from->timeScale;
    to->mixTime += delta;
    return false;
}

void EndChain(AnimationState* state, TrackEntry* entry)
{
    TrackEntry* from = entry->mixingFrom;
    entry->mixingFrom = nullptr;
    if (from) from->mixingTo = nullptr;
    for (; from; from = from->mixingFrom) EventQueue_Add(state, EVENT_END, from);
}

void UpdateTrack(AnimationState* state, int32_t index, float delta)
{
    TrackEntry* current = state->tracks[index];
    current->animationLast = current->nextAnimationLast;
    current->trackLast = current->nextTrackLast;
    const float entryDelta = delta * current->timeScale;
    // trackLast is the time last applied, not the time reached, so the entry has been applied at
    // or past its end before it goes.
    if (current->trackLast >= current->trackEnd && !current->mixingFrom) {
        state->tracks[index] = nullptr;
        EventQueue_Add(state, EVENT_END, current);
        return;
    }
    if (current->mixingFrom && UpdateMixingFrom(state, current, delta)) EndChain(state, current);
    current->trackTime += entryDelta;
}

}  // namespace

Animation* AnimationState_EmptyAnimation()
{
    if (!g_emptyAnimation) g_emptyAnimation = Animation_Create("<empty>", nullptr, 0);
    return g_emptyAnimation;
}

// With a duration of 2 and a trackTime of 5, a looping entry is at 1 and any other at 2. Zero is
// caught first because fmod by zero gives NaN.
float TrackEntry_GetAnimationTime(const TrackEntry* entry)
{
    const float duration = entry->animation->duration;
    if (entry->loop) return duration == 0 ? 0 : std::fmod(entry->trackTime, duration);
    return std::fmin(entry->trackTime, duration);
}

void EventQueue_Add(AnimationState* state, EventType type, TrackEntry* entry, Event* event)
{
    SkeletonArray_Add(state->queue.items, QueuedNotification{type, entry, event});
    // Both types change which entries are linked, so the timeline modes must be worked out again
    // before the next application.
    if (type == EVENT_START || type == EVENT_END) state->animationsChanged = 1;
}

void EventQueue_Drain(AnimationState* state)
{
    EventQueue& queue = state->queue;
    // A listener that sets an animation lands here again; the nested call returns and the outer
    // loop delivers what was added.
    if (queue.draining) return;
    queue.draining = 1;
    // Listeners may queue more; those follow in the same pass.
    for (int32_t i = 0; i < queue.items->size; ++i) {
        // Copied because a listener may add items and move the array.
        const QueuedNotification n = queue.items->items[i];
        switch (n.type) {
        // DISPOSE follows END at once and the entry is freed right after, so a listener must drop
        // its pointer then.
        case EVENT_END:
            Notify(state, EVENT_END, n.entry, nullptr);
            Notify(state, EVENT_DISPOSE, n.entry, nullptr);
            TrackEntry_Dispose(n.entry);
            break;
        case EVENT_DISPOSE:
            Notify(state, EVENT_DISPOSE, n.entry, nullptr);
            TrackEntry_Dispose(n.entry);
            break;
        default:
            Notify(state, n.type, n.entry, n.event);
            break;
        }
    }
    queue.items->size = 0;
    queue.draining = 0;
}

AnimationState* AnimationState_Create(AnimationStateData* data)
{
    AnimationState_EmptyAnimation();
    AnimationState* state = SK_NEW(AnimationState);
    state->data = data;
    state->timeScale = 1;
    state->events = SkeletonArray_Create<Event*>(128);
    state->queue.items = SkeletonArray_Create<QueuedNotification>(16);
    state->propertyIdSet = SkeletonArray_Create<uint64_t>(128);
    return state;
}

void AnimationState_Dispose(AnimationState* state)
{
    if (!state) return;
    for (int32_t i = 0; i < state->tracksCount; ++i) {
        TrackEntry* current = state->tracks[i];
        if (!current) continue;
        for (TrackEntry* from = current->mixingFrom; from;) {
            TrackEntry* next = from->mixingFrom;
            Notify(state, EVENT_DISPOSE, from, nullptr);
            TrackEntry_Dispose(from);
            from = next;
        }
        Notify(state, EVENT_DISPOSE, current, nullptr);
        TrackEntry_Dispose(current);
    }
    Skeleton_Free(state->tracks);
    SkeletonArray_Dispose(state->queue.items);
    SkeletonArray_Dispose(state->events);
    SkeletonArray_Dispose(state->propertyIdSet);
    Skeleton_Free(state);
}

void AnimationState_Update(AnimationState* state, float delta)
{
    delta *= state->timeScale;
    for (int32_t i = 0; i < state->tracksCount; ++i)
        if (state->tracks[i]) UpdateTrack(state, i, delta);
    // Drained after the loop, so entries are not freed while tracks are still being updated.
    EventQueue_Drain(state);
}

TrackEntry* AnimationState_SetAnimation(AnimationState* state, int32_t trackIndex, Animation* animation, int32_t loop)
{
    TrackEntry* current = ExpandToIndex(state, trackIndex);
    bool interrupt = true;
    // If B replaced A and C arrives before B was applied, B is ended, A becomes the track's entry
    // again and C mixes from A with the A to C duration. A was already interrupted when B came, so
    // it is not told twice.
    if (current && current->nextTrackLast == -1) {
        // Never applied: dropped rather than mixed from.
        state->tracks[trackIndex] = current->mixingFrom;
        EventQueue_Add(state, EVENT_INTERRUPT, current);
        EventQueue_Add(state, EVENT_END, current);
        current = current->mixingFrom;
        interrupt = false;
    }
    TrackEntry* entry = NewTrackEntry(state, trackIndex, animation, loop, current);
    SetCurrent(state, trackIndex, entry, interrupt);
    EventQueue_Drain(state);
    return entry;
}

// Overrides the pair's mix duration and ends the track at the same time: with 0.2 the old
// animation fades for 0.2, and a later update then removes the empty entry.
TrackEntry* AnimationState_SetEmptyAnimation(AnimationState* state, int32_t trackIndex, float mixDuration)
{
    TrackEntry* entry = AnimationState_SetAnimation(state, trackIndex, AnimationState_EmptyAnimation(), 0);
    entry->mixDuration = mixDuration;
    entry->trackEnd = mixDuration;
    return entry;
}

void AnimationState_ClearTrack(AnimationState* state, int32_t trackIndex)
{
    if (trackIndex >= state->tracksCount) return;
    TrackEntry* current = state->tracks[trackIndex];
    if (!current) return;
    EventQueue_Add(state, EVENT_END, current);
    // Nothing is freed until the drain below, so the walk and current->trackIndex can still read
    // entries already queued.
    for (TrackEntry* entry = current; entry->mixingFrom;) {
        TrackEntry* from = entry->mixingFrom;
        EventQueue_Add(state, EVENT_END, from);
        entry->mixingFrom = nullptr;
        entry->mixingTo = nullptr;
        entry = from;
    }
    state->tracks[current->trackIndex] = nullptr;
    EventQueue_Drain(state);
}
