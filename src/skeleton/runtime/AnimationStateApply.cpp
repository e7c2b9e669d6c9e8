/*
 * Poses a skeleton from the tracks in index order, so higher tracks land on top of lower ones.
 * Within a track the entries fading out go first, oldest to newest, and the current entry last,
 * weighted by how far its mix has come. Each timeline's mode, worked out again after entries start
 * or end, decides whether it starts from the setup pose or from what was applied before it, and
 * whether it fades or is held. Events and completions are only queued along the way and reach the
 * listener once the pose is finished.
 */
#include "skeleton/runtime/AnimationState.h"

#include <cmath>

namespace {

constexpr uint64_t kKindRotate = 0x1, kKindAttachment = 0x400, kKindEvent = 0x1000, kKindDrawOrder = 0x2000;

float Sign(float x)
{
    return x < 0 ? -1.0f : x > 0 ? 1.0f : 0.0f;
}

// Replaces the rotation buffer with n zeroes when its size differs;
// true when it did (the first frame of this rotation mix).
bool ResizeTimelinesRotation(TrackEntry* entry, int32_t n)
{
    // An equal size means the same mix is still running and its turns must be kept; SetCurrent
    // zeroes the count to force a fresh start.
    if (entry->timelinesRotationCount == n) return false;
    Skeleton_Free(entry->timelinesRotation);
    entry->timelinesRotation = SK_NEW_ARRAY(float, n);
    entry->timelinesRotationCount = n;
    return true;
}

void SetAttachment(AnimationState* state, Skeleton* skeleton, Slot* slot, const char* name, bool attachments)
{
    Slot_SetAttachment(slot, name ? Skeleton_GetAttachmentForSlotIndex(skeleton, slot->data->index, name) : nullptr);
    // With applyStamp 4, a slot set by a current entry gets 6 and one otherwise touched by a
    // timeline gets 5. Marks up to 4 are left from earlier applications.
    if (attachments) slot->attachmentState = state->applyStamp + 2;
}

void ApplyAttachmentTimeline(AnimationState* state, const AttachmentTimeline* timeline, Skeleton* skeleton,
                             float time, MixBlend blend, bool attachments)
{
    Slot* slot = skeleton->slots[timeline->slotIndex];
    if (!slot->bone->active) return;
    if (time < timeline->super.frames->items[0]) {
        if (blend == MIX_BLEND_SETUP || blend == MIX_BLEND_FIRST)
            SetAttachment(state, skeleton, slot, slot->data->attachmentName, attachments);
    } else {
        SetAttachment(state, skeleton, slot, timeline->attachmentNames[Timeline_Search(&timeline->super, time)],
                      attachments);
    }
    // Unless a current entry keys it in this application, the slot goes back
    // to its setup attachment at the end.
    if (slot->attachmentState <= state->applyStamp) slot->attachmentState = state->applyStamp + 1;
}

// fmod(degrees, 360) in double precision: within one turn the value itself.
double Remainder360(float degrees)
{
    return std::fabs(degrees) < 360 ? degrees : std::fmod(static_cast<double>(degrees), 360.0);
}

// The accumulated turn of a rotation mix: the short way, kept in the
// direction it started unless the two rotations cross within 90°.
float MixedTurn(float diff, float* rotations, int32_t i, bool firstFrame)
{
    if (diff == 0) return rotations[i];
    float lastTotal = firstFrame ? 0 : rotations[i];
    const float lastDiff = firstFrame ? diff : rotations[i + 1];
    const bool current = diff > 0;
    bool dir = lastTotal >= 0;
    // A sign change after a small difference is a crossing at 0, so the direction may flip: after
    // a total and difference of 10, a difference of -5 gives -5. A crossing near 180 keeps its
    // direction: after 170, a difference of -175 gives 185.
    if (Sign(lastDiff) != Sign(diff) && std::fabs(lastDiff) <= 90) {
        // Keeps the nearest whole turn: with a total of 350, a last difference of -10 and a new
        // one of 5, the result is 365 rather than 5.
        if (std::fabs(lastTotal) > 180) lastTotal += 360 * Sign(lastTotal);
        dir = current;
    }
    float total = static_cast<float>(diff + lastTotal - Remainder360(lastTotal));
    if (dir != current) total += 360 * Sign(lastTotal);
    rotations[i] = total;
    return total;
}

void ApplyRotateTimeline(const CurveTimeline* timeline, Skeleton* skeleton, float time, float alpha,
                         MixBlend blend, float* rotations, int32_t i, bool firstFrame)
{
    if (firstFrame) rotations[i] = 0;
    if (alpha == 1) {
        Timeline_Apply(&timeline->super, skeleton, 0, time, nullptr, 1, blend, MIX_DIRECTION_IN);
        return;
    }
    Bone* bone = skeleton->bones[timeline->index];
    if (!bone->active) return;
    const float setup = bone->data->rotation;
    float r1, r2;
    if (time < timeline->super.frames->items[0]) {
        if (blend == MIX_BLEND_SETUP) bone->rotation = setup;
        // Before the first key only the first blend mixes, from the current rotation towards
        // setup.
        if (blend != MIX_BLEND_FIRST) return;
        r1 = bone->rotation;
        r2 = setup;
    } else {
        r1 = blend == MIX_BLEND_SETUP ? setup : bone->rotation;
        r2 = setup + CurveTimeline_GetCurveValue(timeline, time);
    }
    const float diff = Wrap360(r2 - r1);
    const float total = MixedTurn(diff, rotations, i, firstFrame);
    rotations[i + 1] = diff;
    bone->rotation = r1 + total * alpha;
}

void QueueEvents(AnimationState* state, TrackEntry* entry, float animationTime)
{
    const float duration = entry->animation->duration;
    const float loopPoint = static_cast<float>(std::fmod(static_cast<double>(entry->trackLast), duration));
    const SkeletonArray<Event*>* events = state->events;
    int32_t i = 0;
    for (; i < events->size; ++i) {
        Event* event = events->items[i];
        // An event earlier than loopPoint belongs to the new loop. With duration 1, trackLast 0.9
        // and trackTime 1.2, an event at 0.95 goes before COMPLETE and one at 0.1 after it.
        if (event->time < loopPoint) break;
        EventQueue_Add(state, EVENT_EVENT, entry, event);
    }
    // A loop completes when the time wraps, as in 0.9 > 0.2. Without looping, animationLast limits
    // completion to the application that first reaches the duration.
    const bool complete = entry->loop ? duration == 0 || loopPoint > std::fmod(entry->trackTime, duration)
                                      : animationTime >= duration && entry->animationLast < duration;
    if (complete) EventQueue_Add(state, EVENT_COMPLETE, entry);
    for (; i < events->size; ++i) EventQueue_Add(state, EVENT_EVENT, entry, events->items[i]);
}

// Update later moves these next values into trackLast and animationLast, so applying twice without
// an update covers the same span again.
void FinishApplication(AnimationState* state, TrackEntry* entry, float time)
{
    state->events->size = 0;
    entry->nextAnimationLast = time;
    entry->nextTrackLast = entry->trackTime;
}

// The track's mixing-out chain below `to`, oldest first; returns to's mix.
float ApplyMixingFrom(AnimationState* state, TrackEntry* to, Skeleton* skeleton, MixBlend blend)
{
    TrackEntry* from = to->mixingFrom;
    if (from->mixingFrom) ApplyMixingFrom(state, from, skeleton, blend);
    float mix;
    if (to->mixDuration == 0) {
        mix = 1;
        // Fading timelines get alpha 0 at once. Starting from setup makes rotations return to the
        // setup angle; from the current one, alpha 0 would change nothing.
        if (blend == MIX_BLEND_FIRST) blend = MIX_BLEND_SETUP;
    } else {
        mix = std::fmin(1.0f, to->mixTime / to->mixDuration);
    }
    // With interruptAlpha 0.5 and a mix 0.1 into 0.4, held timelines get 0.5 and fading ones
    // 0.375.
    const float alphaHold = to->interruptAlpha, alphaMix = alphaHold * (1 - mix);
    const float last = from->animationLast, time = TrackEntry_GetAnimationTime(from);
    const SkeletonArray<Timeline*>* timelines = from->animation->timelines;
    const bool firstFrame = ResizeTimelinesRotation(from, timelines->size * 2);
    from->totalAlpha = 0;
    for (int32_t i = 0; i < timelines->size; ++i) {
        const Timeline* timeline = timelines->items[i];
        const uint64_t kind = Timeline_PropertyKind(timeline);
        MixBlend timelineBlend = MIX_BLEND_SETUP;
        float alpha;
        switch (from->timelineMode->items[i]) {
        case TIMELINE_MODE_SUBSEQUENT:
            // A draw order already keyed by an earlier timeline must not be replaced by a fading
            // one.
            if (kind == kKindDrawOrder) continue;
            timelineBlend = blend;
            alpha = alphaMix;
            break;
        case TIMELINE_MODE_FIRST: alpha = alphaMix; break;
        case TIMELINE_MODE_HOLD_FIRST: alpha = alphaHold; break;
        default: {
            const TrackEntry* hold = from->timelineHoldMix->items[i];
            // Fades as hold itself mixes in. ModeOf picks hold only when its mixDuration is above
            // zero, which the division needs.
            alpha = alphaHold * std::fmax(0.0f, 1 - hold->mixTime / hold->mixDuration);
            break;
        }
        }
        from->totalAlpha += alpha;
        if (kind == kKindRotate)
            ApplyRotateTimeline(reinterpret_cast<const CurveTimeline*>(timeline), skeleton, time, alpha, timelineBlend,
                                from->timelinesRotation, i * 2, firstFrame);
        else if (kind == kKindAttachment)
            ApplyAttachmentTimeline(state, reinterpret_cast<const AttachmentTimeline*>(timeline), skeleton, time,
                                    timelineBlend, false);
        else
            Timeline_Apply(timeline, skeleton, last, time, nullptr, alpha, timelineBlend, MIX_DIRECTION_OUT);
    }
    // No event list was passed above, so only COMPLETE can be queued for an entry fading out.
    if (to->mixDuration > 0) QueueEvents(state, from, time);
    FinishApplication(state, from, time);
    return mix;
}

void ApplyCurrent(AnimationState* state, TrackEntry* entry, Skeleton* skeleton, MixBlend blend, float mix)
{
    const float last = entry->animationLast, time = TrackEntry_GetAnimationTime(entry);
    const SkeletonArray<Timeline*>* timelines = entry->animation->timelines;
    // The lowest track at full weight has nothing to blend with, so it needs no rotation buffer
    // and ignores the modes.
    const bool plain = entry->trackIndex == 0 && mix == 1;
    const bool firstFrame = !plain && ResizeTimelinesRotation(entry, timelines->size * 2);
    for (int32_t i = 0; i < timelines->size; ++i) {
        const Timeline* timeline = timelines->items[i];
        const uint64_t kind = Timeline_PropertyKind(timeline);
        const MixBlend timelineBlend =
            plain || entry->timelineMode->items[i] == TIMELINE_MODE_SUBSEQUENT ? blend : MIX_BLEND_SETUP;
        if (kind == kKindAttachment)
            ApplyAttachmentTimeline(state, reinterpret_cast<const AttachmentTimeline*>(timeline), skeleton, time,
                                    timelineBlend, true);
        else if (kind == kKindRotate && !plain)
            ApplyRotateTimeline(reinterpret_cast<const CurveTimeline*>(timeline), skeleton, time, mix, timelineBlend,
                                entry->timelinesRotation, i * 2, firstFrame);
        else
            Timeline_Apply(timeline, skeleton, last, time, state->events, mix, timelineBlend, MIX_DIRECTION_IN);
    }
    QueueEvents(state, entry, time);
    FinishApplication(state, entry, time);
}

void RestoreSetupAttachments(AnimationState* state, Skeleton* skeleton)
{
    // Marks slots a timeline touched without a current entry setting their attachment; otherwise
    // the attachment of a faded-out animation would stay on.
    const int32_t setupWanted = state->applyStamp + 1;
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) {
        Slot* slot = skeleton->slots[i];
        if (slot->attachmentState != setupWanted) continue;
        const char* name = slot->data->attachmentName;
        Slot_SetAttachment(slot, name ? Skeleton_GetAttachmentForSlotIndex(skeleton, slot->data->index, name) : nullptr);
    }
}

// --- Timeline modes ------------------------------------------------------------------

bool AddPropertyIds(AnimationState* state, const uint64_t* ids, int32_t count)
{
    // Holds the ids seen so far across tracks and chains. One new id is enough to return true, but
    // every new one is added.
    SkeletonArray<uint64_t>* set = state->propertyIdSet;
    bool added = false;
    for (int32_t i = 0; i < count; ++i) {
        bool found = false;
        for (int32_t j = 0; j < set->size && !found; ++j) found = set->items[j] == ids[i];
        if (found) continue;
        if (set->size == set->capacity) SkeletonArray_EnsureCapacity(set, set->capacity * 2 + 2);
        set->items[set->size++] = ids[i];
        added = true;
    }
    return added;
}

int32_t ModeOf(AnimationState* state, TrackEntry* entry, const Timeline* timeline, TrackEntry** holdMix)
{
    const TrackEntry* to = entry->mixingTo;
    const uint64_t kind = Timeline_PropertyKind(timeline);
    if (!AddPropertyIds(state, timeline->propertyIds, timeline->propertyIdsCount)) return TIMELINE_MODE_SUBSEQUENT;
    if (!to || kind == kKindAttachment || kind == kKindDrawOrder || kind == kKindEvent ||
        !Animation_HasTimeline(to->animation, timeline->propertyIds, timeline->propertyIdsCount))
        return TIMELINE_MODE_FIRST;
    // With A fading into B and B into C, where A and B key a bone and C does not, A's timeline is
    // held but fades as C mixes in. If C keys it too, A is held at full, so the bone does not dip
    // towards setup.
    for (TrackEntry* next = to->mixingTo; next; next = next->mixingTo) {
        if (Animation_HasTimeline(next->animation, timeline->propertyIds, timeline->propertyIdsCount)) continue;
        if (next->mixDuration > 0) {
            *holdMix = next;
            return TIMELINE_MODE_HOLD_MIX;
        }
        break;
    }
    return TIMELINE_MODE_HOLD_FIRST;
}

void ComputeHold(AnimationState* state, TrackEntry* entry)
{
    const SkeletonArray<Timeline*>* timelines = entry->animation->timelines;
    SkeletonArray_SetSize(entry->timelineMode, timelines->size);
    SkeletonArray_SetSize(entry->timelineHoldMix, timelines->size);
    for (int32_t i = 0; i < timelines->size; ++i) {
        TrackEntry* holdMix = nullptr;
        entry->timelineMode->items[i] = ModeOf(state, entry, timelines->items[i], &holdMix);
        entry->timelineHoldMix->items[i] = holdMix;
    }
}

}  // namespace

// Visits tracks and chains in the order they are applied, oldest entry first, because that order
// decides which timeline is the first to key a property.
void AnimationState_AnimationsChanged(AnimationState* state)
{
    state->animationsChanged = 0;
    state->propertyIdSet->size = 0;
    for (int32_t i = 0; i < state->tracksCount; ++i) {
        TrackEntry* entry = state->tracks[i];
        if (!entry) continue;
        while (entry->mixingFrom) entry = entry->mixingFrom;
        for (; entry; entry = entry->mixingTo) ComputeHold(state, entry);
    }
}

bool AnimationState_Apply(AnimationState* state, Skeleton* skeleton)
{
    // Must come first: a new entry's modes are not filled in yet, and an old hold pointer may
    // refer to an entry already freed.
    if (state->animationsChanged) AnimationState_AnimationsChanged(state);
    bool applied = false;
    for (int32_t i = 0; i < state->tracksCount; ++i) {
        TrackEntry* current = state->tracks[i];
        if (!current) continue;
        applied = true;
        const MixBlend blend = i == 0 ? MIX_BLEND_FIRST : MIX_BLEND_REPLACE;
        // An entry past trackEnd with nothing fading below it is applied at weight 0, letting go
        // of its pose before a later update removes it.
        float mix = 1;
        if (current->mixingFrom)
            mix = ApplyMixingFrom(state, current, skeleton, blend);
        else if (current->trackTime >= current->trackEnd)
            mix = 0;
        ApplyCurrent(state, current, skeleton, blend, mix);
    }
    RestoreSetupAttachments(state, skeleton);
    // Stepping by 2 makes both marks of this application stale: 5 and 6 are not above a stamp of
    // 6.
    state->applyStamp += 2;
    // Comes last because delivering END frees entries that the loop above may read.
    EventQueue_Drain(state);
    return applied;
}
