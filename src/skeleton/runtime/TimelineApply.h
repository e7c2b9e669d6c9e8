// Applying timelines to a posed skeleton: the key search, the curves between
// keys and the apply rule of every timeline kind.
#pragma once

#include "skeleton/runtime/Skeleton.h"
#include "skeleton/runtime/Timeline.h"

enum MixBlend : int32_t { MIX_BLEND_SETUP, MIX_BLEND_FIRST, MIX_BLEND_REPLACE };
enum MixDirection : int32_t { MIX_DIRECTION_IN, MIX_DIRECTION_OUT };

// Writes the timeline's value at `time` into the skeleton's pose, blended by
// `alpha` and `blend`. Event timelines append the events keyed in
// (lastTime, time] to `firedEvents` (none fires nothing); it grows as needed.
void Timeline_Apply(const Timeline* timeline, Skeleton* skeleton, float lastTime, float time,
                    SkeletonArray<Event*>* firedEvents, float alpha, MixBlend blend, MixDirection direction);

// Timelines with at most this many keys are searched in order; longer ones
// with ascending times by bisection.
constexpr int32_t kLinearSearchKeys = 8;

// The index of the key in force at `time` (the last key at or before it).
int32_t Timeline_SearchKey(const Timeline* timeline, float time);
// The same as a float index (key index × entries).
int32_t Timeline_Search(const Timeline* timeline, float time);
// Value number `value` (1 for the first) of key `frame` at `time`.
float CurveTimeline_GetValue(const CurveTimeline* timeline, float time, int32_t frame, int32_t value);
// The value of a one-value timeline at `time` (at or after its first key).
float CurveTimeline_GetCurveValue(const CurveTimeline* timeline, float time);
// Value `valueOffset` of key `frame` on the Bezier samples starting at curves[s].
float CurveTimeline_GetBezierValue(const CurveTimeline* timeline, float time, int32_t frame, int32_t valueOffset,
                                   int32_t s);

bool Animation_HasTimeline(const Animation* animation, const uint64_t* ids, int32_t count);
// The property kind of a timeline: the upper half of its first property id.
inline uint64_t Timeline_PropertyKind(const Timeline* timeline)
{
    return timeline->propertyIds[0] >> 32;
}
