// Plays animations for one skeleton on numbered tracks: each track's current
// entry and the chain of entries it is still mixing out, cross-fade lengths
// per pair of animations, and the notifications delivered to a listener.
#pragma once

#include "skeleton/runtime/TimelineApply.h"

struct AnimationStateMixTo {
    Animation* to;
    float duration;
    AnimationStateMixTo* next;
};

struct AnimationStateMixFrom {
    Animation* from;
    AnimationStateMixTo* to;  // newest first
    AnimationStateMixFrom* next;
};

struct AnimationStateData {
    SkeletonData* skeletonData;
    float defaultMix;
    AnimationStateMixFrom* entries;  // newest first
};

AnimationStateData* AnimationStateData_Create(SkeletonData* skeletonData);
void AnimationStateData_Dispose(AnimationStateData* data);
void AnimationStateData_SetMixByName(AnimationStateData* data, const char* fromName, const char* toName,
                                     float duration);
void AnimationStateData_SetMix(AnimationStateData* data, Animation* from, Animation* to, float duration);
float AnimationStateData_GetMix(const AnimationStateData* data, const Animation* from, const Animation* to);

enum TimelineMode : int32_t {
    TIMELINE_MODE_SUBSEQUENT = 0,
    TIMELINE_MODE_FIRST = 1,
    TIMELINE_MODE_HOLD_FIRST = 3,
    TIMELINE_MODE_HOLD_MIX = 4,
};

struct TrackEntry {
    Animation* animation;
    int32_t trackIndex;
    int32_t loop;
    TrackEntry* mixingFrom;
    TrackEntry* mixingTo;
    float trackTime, trackLast, nextTrackLast;
    float animationLast, nextAnimationLast;
    float trackEnd;
    float timeScale;
    float mixTime, mixDuration;
    float interruptAlpha, totalAlpha;
    SkeletonArray<int32_t>* timelineMode;
    SkeletonArray<TrackEntry*>* timelineHoldMix;
    int32_t timelinesRotationCount;
    float* timelinesRotation;
};

// The entry's time within its animation.
float TrackEntry_GetAnimationTime(const TrackEntry* entry);

enum EventType : int32_t {
    EVENT_START,
    EVENT_INTERRUPT,
    EVENT_END,
    EVENT_COMPLETE,
    EVENT_DISPOSE,
    EVENT_EVENT,
};

struct AnimationState;
using AnimationStateListener = void (*)(AnimationState* state, EventType type, TrackEntry* entry, Event* event);

// One queued notification; `event` only for EVENT_EVENT.
struct QueuedNotification {
    EventType type;
    TrackEntry* entry;
    Event* event;
};

struct EventQueue {
    SkeletonArray<QueuedNotification>* items;
    int32_t draining;
};

struct AnimationState {
    AnimationStateData* data;
    int32_t tracksCount;
    TrackEntry** tracks;
    AnimationStateListener listener;
    float timeScale;
    void* rendererObject;
    SkeletonArray<Event*>* events;  // fired while one entry is applied; grows
    EventQueue queue;
    SkeletonArray<uint64_t>* propertyIdSet;
    int32_t applyStamp;
    int32_t animationsChanged;
};

AnimationState* AnimationState_Create(AnimationStateData* data);
void AnimationState_Dispose(AnimationState* state);
void AnimationState_Update(AnimationState* state, float delta);
// Poses the skeleton from every track; false when no track has an entry.
bool AnimationState_Apply(AnimationState* state, Skeleton* skeleton);
TrackEntry* AnimationState_SetAnimation(AnimationState* state, int32_t trackIndex, Animation* animation, int32_t loop);
TrackEntry* AnimationState_SetEmptyAnimation(AnimationState* state, int32_t trackIndex, float mixDuration);
void AnimationState_ClearTrack(AnimationState* state, int32_t trackIndex);

// The process-wide animation without timelines that empty tracks play.
Animation* AnimationState_EmptyAnimation();

// Internal to the state's two files.
void EventQueue_Add(AnimationState* state, EventType type, TrackEntry* entry, Event* event = nullptr);
void EventQueue_Drain(AnimationState* state);
void AnimationState_AnimationsChanged(AnimationState* state);
