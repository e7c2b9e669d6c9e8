/*
 * Keeps the mix durations between pairs of animations in a two-level linked list: one entry per
 * animation being left, holding a list of entries for the animations being entered. Setting a mix
 * walks both levels and adds what is missing; reading one walks the same levels and falls back to
 * the default.
 */
#include "skeleton/runtime/AnimationState.h"

AnimationStateData* AnimationStateData_Create(SkeletonData* skeletonData)
{
    AnimationStateData* data = SK_NEW(AnimationStateData);
    data->skeletonData = skeletonData;
    return data;
}

void AnimationStateData_Dispose(AnimationStateData* data)
{
    if (!data) return;
    for (AnimationStateMixFrom* from = data->entries; from;) {
        for (AnimationStateMixTo* to = from->to; to;) {
            // The link is read before the node is freed, since the node can't be touched
            // afterwards.
            AnimationStateMixTo* next = to->next;
            Skeleton_Free(to);
            to = next;
        }
        AnimationStateMixFrom* next = from->next;
        Skeleton_Free(from);
        from = next;
    }
    Skeleton_Free(data);
}

void AnimationStateData_SetMixByName(AnimationStateData* data, const char* fromName, const char* toName,
                                     float duration)
{
    // If either name is unknown, nothing is stored and the caller gets no sign of it.
    Animation* from = SkeletonData_FindAnimation(data->skeletonData, fromName);
    Animation* to = from ? SkeletonData_FindAnimation(data->skeletonData, toName) : nullptr;
    if (to) AnimationStateData_SetMix(data, from, to, duration);
}

void AnimationStateData_SetMix(AnimationStateData* data, Animation* from, Animation* to, float duration)
{
    AnimationStateMixFrom* fromEntry = data->entries;
    while (fromEntry && fromEntry->from != from) fromEntry = fromEntry->next;
    if (!fromEntry) {
        fromEntry = SK_NEW(AnimationStateMixFrom);
        fromEntry->from = from;
        fromEntry->next = data->entries;
        data->entries = fromEntry;
    }
    AnimationStateMixTo* toEntry = fromEntry->to;
    while (toEntry && toEntry->to != to) toEntry = toEntry->next;
    if (!toEntry) {
        toEntry = SK_NEW(AnimationStateMixTo);
        toEntry->to = to;
        toEntry->next = fromEntry->to;
        fromEntry->to = toEntry;
    }
    // Runs for found and new entries alike, so setting a pair again replaces its duration.
    toEntry->duration = duration;
}

float AnimationStateData_GetMix(const AnimationStateData* data, const Animation* from, const Animation* to)
{
    for (const AnimationStateMixFrom* fromEntry = data->entries; fromEntry; fromEntry = fromEntry->next) {
        if (fromEntry->from != from) continue;
        for (const AnimationStateMixTo* toEntry = fromEntry->to; toEntry; toEntry = toEntry->next)
            if (toEntry->to == to) return toEntry->duration;
    }
    // Reached when the pair was never set. Pairs have a direction: a mix set from A to B is not
    // found for B to A. A stored 0 is returned as 0, not as the default.
    return data->defaultMix;
}
