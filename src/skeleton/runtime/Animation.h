// An animation: named timelines and its duration. Every timeline starts with
// the same head; the kinds add their targets and per-frame data.
#pragma once

#include "skeleton/runtime/SkeletonArray.h"

#include <cstdint>

struct Timeline;
struct TimelineOps {
    // Frees what the kind adds to the head (the head's frames are freed by
    // the animation).
    void (*dispose)(Timeline* self);
};

struct Timeline {
    const TimelineOps* ops;
    uint64_t propertyIds[3];
    int32_t propertyIdsCount;
    FloatArray* frames;  // frameCount × frameEntries floats, time first
    int32_t frameCount;
    int32_t frameEntries;
    int32_t timelineType;
    int32_t timesAscending = 0;  // no key time below the one before; set when the animation is made
};

struct Animation {
    char* name;
    SkeletonArray<Timeline*>* timelines;
    SkeletonArray<uint64_t>* timelineIds;
    float duration;
};

// Takes over `timelines` (none gives an empty list of capacity 1) and marks
// those whose key times ascend (their key search may bisect).
Animation* Animation_Create(const char* name, SkeletonArray<Timeline*>* timelines, float duration);
void Animation_Dispose(Animation* animation);
