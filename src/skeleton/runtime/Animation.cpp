/*
 * Builds and frees animations. Creation copies the name, takes over the timeline list, checks the
 * order of each timeline's key times once, and gathers the property ids of the timelines into one
 * list, repeats included. Disposal releases the timelines, that list and the name before the
 * animation itself.
 */
#include "skeleton/runtime/Animation.h"

#include "skeleton/runtime/Timeline.h"

namespace {

bool TimesAscend(const Timeline* timeline)
{
    // Compares each key's time with the one a stride earlier. Equal times pass, and the negated
    // test makes a NaN fail the comparison.
    const float* frames = timeline->frames->items;
    const int32_t e = timeline->frameEntries, n = timeline->frames->size;
    for (int32_t k = e; k < n; k += e)
        if (!(frames[k] >= frames[k - e])) return false;
    return true;
}

}  // namespace

Animation* Animation_Create(const char* name, SkeletonArray<Timeline*>* timelines, float duration)
{
    Animation* animation = SK_NEW(Animation);
    animation->name = SK_STRDUP(name);
    animation->timelines = timelines ? timelines : SkeletonArray_Create<Timeline*>(1);
    animation->timelineIds = SkeletonArray_Create<uint64_t>(16);
    for (int32_t i = 0; i < animation->timelines->size; ++i) {
        Timeline* timeline = animation->timelines->items[i];
        timeline->timesAscending = TimesAscend(timeline);
        for (int32_t id = 0; id < timeline->propertyIdsCount; ++id)
            SkeletonArray_Add(animation->timelineIds, timeline->propertyIds[id]);
    }
    animation->duration = duration;
    return animation;
}

void Animation_Dispose(Animation* animation)
{
    if (!animation) return;
    TimelineArray_Dispose(animation->timelines);
    SkeletonArray_Dispose(animation->timelineIds);
    Skeleton_Free(animation->name);
    Skeleton_Free(animation);
}
