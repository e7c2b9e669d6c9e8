// Timeline kinds as the reader creates them: their frames, curve tables,
// per-frame payloads and disposal. Every kind begins with the Timeline head.
#pragma once

#include "skeleton/runtime/Animation.h"
#include "skeleton/runtime/Attachment.h"
#include "skeleton/runtime/SkeletonData.h"

enum TimelineKind : int32_t {
    TIMELINE_ATTACHMENT = 0,
    TIMELINE_ALPHA = 1,
    TIMELINE_PATH_POSITION = 2,
    TIMELINE_PATH_SPACING = 3,
    TIMELINE_ROTATE = 4,
    TIMELINE_SCALEX = 5,
    TIMELINE_SCALEY = 6,
    TIMELINE_SHEARX = 7,
    TIMELINE_SHEARY = 8,
    TIMELINE_TRANSLATEX = 9,
    TIMELINE_TRANSLATEY = 10,
    TIMELINE_SCALE = 11,
    TIMELINE_SHEAR = 12,
    TIMELINE_TRANSLATE = 13,
    TIMELINE_DEFORM = 14,
    TIMELINE_IKCONSTRAINT = 15,
    TIMELINE_PATH_MIX = 16,
    TIMELINE_TWO_COLOR = 18,
    TIMELINE_RGBA = 19,
    TIMELINE_RGB = 20,
    TIMELINE_TRANSFORMCONSTRAINT = 21,
    TIMELINE_DRAWORDER = 22,
    TIMELINE_EVENT = 23,
};

// Per-frame curve kinds; Bezier frames hold 2 + the start of their samples.
constexpr float CURVE_LINEAR = 0, CURVE_STEPPED = 1;
constexpr int32_t BEZIER_SIZE = 18;

struct CurveTimeline {
    Timeline super;
    FloatArray* curves;  // frameCount kinds, then 18 floats per Bezier
    int32_t index;       // bone, slot or constraint
};

struct DeformTimeline {
    CurveTimeline super;  // index is the slot
    int32_t frameVertexCount;
    float** frameVertices;  // per frame, owned or none
    VertexAttachment* attachment;
};

struct AttachmentTimeline {
    Timeline super;
    int32_t slotIndex;
    char** attachmentNames;  // per frame, owned or none
};

struct Event {
    EventData* data;
    float time;
    int32_t intValue;
    float floatValue;
    char* stringValue;
    float volume, balance;
};

struct EventTimeline {
    Timeline super;
    Event** events;
};

struct DrawOrderTimeline {
    Timeline super;
    int32_t slotsCount;
    int32_t** drawOrders;  // per frame, owned or none for the setup order
};

Event* Event_Create(float time, EventData* data);

// One constructor for every kind with curves but deform: rotate, translate,
// scale and shear (and their x/y kinds), the colour kinds and the constraint
// kinds. `bezierCount` counts every value curve the caller will set.
CurveTimeline* CurveTimeline_Create(TimelineKind kind, int32_t frameCount, int32_t bezierCount, int32_t index);
DeformTimeline* DeformTimeline_Create(int32_t frameCount, int32_t frameVertexCount, int32_t bezierCount,
                                      int32_t slotIndex, VertexAttachment* attachment);
AttachmentTimeline* AttachmentTimeline_Create(int32_t frameCount, int32_t slotIndex);
EventTimeline* EventTimeline_Create(int32_t frameCount);
DrawOrderTimeline* DrawOrderTimeline_Create(int32_t frameCount, int32_t slotsCount);

// Samples the cubic from (time1, value1) over the control points to
// (time2, value2) into Bezier block `bezier`, for value `value` of key
// `frame`. Only timelines with curves have it.
void CurveTimeline_SetBezier(CurveTimeline* self, int32_t bezier, int32_t frame, float value, float time1,
                             float value1, float cx1, float cy1, float cx2, float cy2, float time2, float value2);
// Marks key `frame` stepped.
void CurveTimeline_SetStepped(CurveTimeline* self, int32_t frame);

// Stores the key's time and an owned copy of frameVertexCount floats (none
// keeps the setup vertices).
void DeformTimeline_SetFrame(DeformTimeline* self, int32_t frame, float time, const float* vertices);

// Every timeline's own storage, frames and record; then the array.
void TimelineArray_Dispose(SkeletonArray<Timeline*>* timelines);
// A timeline's own storage, frames and record.
void Timeline_Dispose(Timeline* timeline);
