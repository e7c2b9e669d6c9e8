#include "skeleton/runtime/Animation.h"

#include "skeleton/runtime/Timeline.h"

Animation* Animation_Create(const char* name, SkeletonArray<Timeline*>* timelines, float duration)
{
    Animation* animation = SK_NEW(Animation);
    animation->name = SK_STRDUP(name);
    animation->timelines = timelines ? timelines : SkeletonArray_Create<Timeline*>(1);
    animation->timelineIds = SkeletonArray_Create<uint64_t>(16);
    for (int32_t i = 0; i < animation->timelines->size; ++i) {
        const Timeline* timeline = animation->timelines->items[i];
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
