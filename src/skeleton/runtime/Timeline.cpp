/*
 * Creates, fills and frees animation timelines. A table gives each kind its frame layout and the
 * properties it changes; the create functions use it to fill a common head, then add arrays of
 * their own for curves, names, events, vertices or draw orders. Disposal runs the other way: the
 * head's ops free the arrays special to that layout, then the shared code frees the frames and the
 * block. The casts between head and full timeline rely on the head being the first member.
 */
#include "skeleton/runtime/Timeline.h"

namespace {

struct KindInfo {
    TimelineKind kind;
    int32_t entries;  // frame entries, the time included
    // Unused places stay zero, and InitHead stops at the first zero.
    uint64_t properties[3];
};

// Property kind bits, shifted left by 32 in every id.
enum : uint64_t {
    P_ROTATE = 0x1, P_X = 0x2, P_Y = 0x4, P_SCALEX = 0x8, P_SCALEY = 0x10, P_SHEARX = 0x20, P_SHEARY = 0x40,
    P_RGB = 0x80, P_ALPHA = 0x100, P_RGB2 = 0x200, P_ATTACHMENT = 0x400, P_DEFORM = 0x800, P_EVENT = 0x1000,
    P_DRAWORDER = 0x2000, P_IK = 0x4000, P_TRANSFORM = 0x8000, P_PATH_POSITION = 0x10000,
    P_PATH_SPACING = 0x20000, P_PATH_MIX = 0x40000,
};

// Translate has 3 entries: time, x and y. Kinds with 1 entry keep only the time in the frames and
// their values in separate arrays. Combined kinds list the same bits as the single ones, so a
// translate and a translate-x timeline on one bone share a property id.
constexpr KindInfo kKinds[] = {
    {TIMELINE_ATTACHMENT, 1, {P_ATTACHMENT}},
    {TIMELINE_ALPHA, 2, {P_ALPHA}},
    {TIMELINE_PATH_POSITION, 2, {P_PATH_POSITION}},
    {TIMELINE_PATH_SPACING, 2, {P_PATH_SPACING}},
    {TIMELINE_ROTATE, 2, {P_ROTATE}},
    {TIMELINE_SCALEX, 2, {P_SCALEX}},
    {TIMELINE_SCALEY, 2, {P_SCALEY}},
    {TIMELINE_SHEARX, 2, {P_SHEARX}},
    {TIMELINE_SHEARY, 2, {P_SHEARY}},
    {TIMELINE_TRANSLATEX, 2, {P_X}},
    {TIMELINE_TRANSLATEY, 2, {P_Y}},
    {TIMELINE_SCALE, 3, {P_SCALEX, P_SCALEY}},
    {TIMELINE_SHEAR, 3, {P_SHEARX, P_SHEARY}},
    {TIMELINE_TRANSLATE, 3, {P_X, P_Y}},
    {TIMELINE_DEFORM, 1, {P_DEFORM}},
    {TIMELINE_IKCONSTRAINT, 6, {P_IK}},
    {TIMELINE_PATH_MIX, 4, {P_PATH_MIX}},
    {TIMELINE_TWO_COLOR, 8, {P_RGB, P_ALPHA, P_RGB2}},
    {TIMELINE_RGBA, 5, {P_RGB, P_ALPHA}},
    {TIMELINE_RGB, 4, {P_RGB}},
    {TIMELINE_TRANSFORMCONSTRAINT, 7, {P_TRANSFORM}},
    {TIMELINE_DRAWORDER, 1, {P_DRAWORDER}},
    {TIMELINE_EVENT, 1, {P_EVENT}},
};

// A kind missing from the table gets the first row, the attachment layout.
const KindInfo& Info(TimelineKind kind)
{
    for (const KindInfo& info : kKinds)
        if (info.kind == kind) return info;
    return kKinds[0];
}

// Fills the head: kind, entries, property ids and frameCount × entries zeros.
void InitHead(Timeline* head, const TimelineOps* ops, TimelineKind kind, int32_t frameCount, uint64_t index)
{
    const KindInfo& info = Info(kind);
    head->ops = ops;
    head->timelineType = kind;
    head->frameEntries = info.entries;
    head->frameCount = frameCount;
    // Each id holds the property in the upper 32 bits and the target in the lower: translate on
    // bone 5 gives 0x200000005 and 0x400000005. The count is not reset here, so the head must
    // arrive zeroed.
    for (uint64_t property : info.properties) {
        if (!property) break;
        head->propertyIds[head->propertyIdsCount++] = (property << 32) | index;
    }
    const int32_t size = frameCount * info.entries;
    head->frames = SkeletonArray_SetSize(SkeletonArray_Create<float>(size), size);
}

// The first frameCount floats hold one curve entry per key, followed by BEZIER_SIZE floats of
// samples per curve. The last key has no next key to interpolate towards, so it starts as stepped;
// the check keeps an empty timeline from writing at index -1.
FloatArray* NewCurves(int32_t frameCount, int32_t bezierCount)
{
    const int32_t size = frameCount + BEZIER_SIZE * bezierCount;
    FloatArray* curves = SkeletonArray_SetSize(SkeletonArray_Create<float>(size), size);
    if (frameCount > 0) curves->items[frameCount - 1] = CURVE_STEPPED;
    return curves;
}

template <class T>
void FreeEach(T** items, int32_t count, void (*release)(T*))
{
    if (!items) return;
    for (int32_t i = 0; i < count; ++i) release(items[i]);
    Skeleton_Free(items);
}

// Gives Skeleton_Free the typed signature FreeEach expects for its callback.
template <class T>
void FreeBlock(T* block)
{
    Skeleton_Free(block);
}

// Frees the event's own string but not its EventData, which the event only points to. Null is
// accepted, as a frame may have no event set.
void Event_Dispose(Event* event)
{
    if (!event) return;
    Skeleton_Free(event->stringValue);
    Skeleton_Free(event);
}

void DisposeCurves(Timeline* self)
{
    SkeletonArray_Dispose(reinterpret_cast<CurveTimeline*>(self)->curves);
}

void DisposeDeform(Timeline* self)
{
    auto* deform = reinterpret_cast<DeformTimeline*>(self);
    FreeEach(deform->frameVertices, self->frameCount, FreeBlock<float>);
    DisposeCurves(self);
}

void DisposeAttachment(Timeline* self)
{
    FreeEach(reinterpret_cast<AttachmentTimeline*>(self)->attachmentNames, self->frameCount, FreeBlock<char>);
}

void DisposeEvents(Timeline* self)
{
    FreeEach(reinterpret_cast<EventTimeline*>(self)->events, self->frameCount, Event_Dispose);
}

void DisposeDrawOrder(Timeline* self)
{
    FreeEach(reinterpret_cast<DrawOrderTimeline*>(self)->drawOrders, self->frameCount, FreeBlock<int32_t>);
}

constexpr TimelineOps kCurveOps{DisposeCurves};
constexpr TimelineOps kDeformOps{DisposeDeform};
constexpr TimelineOps kAttachmentOps{DisposeAttachment};
constexpr TimelineOps kEventOps{DisposeEvents};
constexpr TimelineOps kDrawOrderOps{DisposeDrawOrder};

}  // namespace

Event* Event_Create(float time, EventData* data)
{
    Event* event = SK_NEW(Event);
    event->data = data;
    event->time = time;
    return event;
}

CurveTimeline* CurveTimeline_Create(TimelineKind kind, int32_t frameCount, int32_t bezierCount, int32_t index)
{
    CurveTimeline* self = SK_NEW(CurveTimeline);
    // Going through uint32_t keeps a negative index from sign-extending into the property bits: -1
    // becomes 0xFFFFFFFF.
    InitHead(&self->super, &kCurveOps, kind, frameCount, static_cast<uint32_t>(index));
    self->curves = NewCurves(frameCount, bezierCount);
    self->index = index;
    return self;
}

DeformTimeline* DeformTimeline_Create(int32_t frameCount, int32_t frameVertexCount, int32_t bezierCount,
                                      int32_t slotIndex, VertexAttachment* attachment)
{
    DeformTimeline* self = SK_NEW(DeformTimeline);
    // Slot and attachment id share the lower half, so deforms of different attachments in one slot
    // get different ids: slot 3 with id 7 gives 0x30007. The parts stay apart while the id fits in
    // 16 bits.
    const uint64_t target = (static_cast<uint64_t>(static_cast<uint32_t>(slotIndex)) << 16) |
                            static_cast<uint32_t>(attachment->id);
    InitHead(&self->super.super, &kDeformOps, TIMELINE_DEFORM, frameCount, target);
    self->super.curves = NewCurves(frameCount, bezierCount);
    self->super.index = slotIndex;
    self->frameVertexCount = frameVertexCount;
    self->frameVertices = SK_NEW_ARRAY(float*, frameCount);
    self->attachment = attachment;
    return self;
}

AttachmentTimeline* AttachmentTimeline_Create(int32_t frameCount, int32_t slotIndex)
{
    AttachmentTimeline* self = SK_NEW(AttachmentTimeline);
    InitHead(&self->super, &kAttachmentOps, TIMELINE_ATTACHMENT, frameCount, static_cast<uint32_t>(slotIndex));
    self->slotIndex = slotIndex;
    self->attachmentNames = SK_NEW_ARRAY(char*, frameCount);
    return self;
}

EventTimeline* EventTimeline_Create(int32_t frameCount)
{
    EventTimeline* self = SK_NEW(EventTimeline);
    // Events belong to no single bone or slot, so the target is 0 and all event timelines share
    // one property id.
    InitHead(&self->super, &kEventOps, TIMELINE_EVENT, frameCount, 0);
    self->events = SK_NEW_ARRAY(Event*, frameCount);
    return self;
}

DrawOrderTimeline* DrawOrderTimeline_Create(int32_t frameCount, int32_t slotsCount)
{
    DrawOrderTimeline* self = SK_NEW(DrawOrderTimeline);
    InitHead(&self->super, &kDrawOrderOps, TIMELINE_DRAWORDER, frameCount, 0);
    self->slotsCount = slotsCount;
    self->drawOrders = SK_NEW_ARRAY(int32_t*, frameCount);
    return self;
}

// Samples a cubic curve at steps of 0.1 by forward differences, so the loop needs only additions:
// 0.3, 0.03 and 0.006 are 3h, 3h² and 6h³ for h = 0.1. With times 0, 1/3, 2/3 and 1, the second
// and third differences are about 0 and x runs 0.1, 0.2, 0.3 and so on. The start point itself is
// not stored.
void CurveTimeline_SetBezier(CurveTimeline* self, int32_t bezier, int32_t frame, float value, float time1,
                             float value1, float cx1, float cy1, float cx2, float cy2, float time2, float value2)
{
    float* curves = self->curves->items;
    int32_t i = self->super.frameCount + bezier * BEZIER_SIZE;
    // Only the call for value 0 links the key to its samples, as their start index plus 2: with 4
    // frames, bezier 0 starts at 4 and the entry is 6. Calls for further values only write
    // samples.
    if (value == 0) curves[frame] = static_cast<float>(2 + i);
    // Deform keys interpolate a fraction running from 0 at the key to 1 at
    // the next, whatever the values.
    const bool fraction = self->super.timelineType == TIMELINE_DEFORM;
    const float tmpx = static_cast<float>((time1 - cx1 * 2.0 + cx2) * 0.03);
    // The fraction forms are the general ones with value1 = 0 and value2 = 1 put in, so both
    // arguments are ignored for deform timelines.
    const float tmpy = fraction ? static_cast<float>(cy2 * 0.03 - cy1 * 0.06)
                                : static_cast<float>((value1 - cy1 * 2.0 + cy2) * 0.03);
    const float dddx = static_cast<float>(((cx1 - static_cast<double>(cx2)) * 3 - time1 + time2) * 0.006);
    const float dddy = fraction ? static_cast<float>((cy1 - static_cast<double>(cy2) + 0.33333333) * 0.018)
                                : static_cast<float>(((cy1 - static_cast<double>(cy2)) * 3 - value1 + value2) * 0.006);
    float ddx = static_cast<float>(tmpx * 2.0 + dddx), ddy = static_cast<float>(tmpy * 2.0 + dddy);
    float dx = static_cast<float>((cx1 - static_cast<double>(time1)) * 0.3 + tmpx + dddx * 0.16666667);
    float dy = fraction ? static_cast<float>(cy1 * 0.3 + tmpy + dddy * 0.16666667)
                        : static_cast<float>((cy1 - static_cast<double>(value1)) * 0.3 + tmpy + dddy * 0.16666667);
    float x = time1 + dx, y = fraction ? dy : value1 + dy;
    for (const int32_t n = i + BEZIER_SIZE; i < n; i += 2) {
        curves[i] = x;
        curves[i + 1] = y;
        dx += ddx;
        dy += ddy;
        ddx += dddx;
        ddy += dddy;
        x += dx;
        y += dy;
    }
}

// Writes the same entry that CurveTimeline_SetBezier links through, so the later call for a key
// wins.
void CurveTimeline_SetStepped(CurveTimeline* self, int32_t frame)
{
    self->curves->items[frame] = CURVE_STEPPED;
}

// Copies frameVertexCount floats, so `vertices` must hold at least that many and must not point at
// this frame's stored copy, which is freed first. Null leaves the key with a time but no vertices.
void DeformTimeline_SetFrame(DeformTimeline* self, int32_t frame, float time, const float* vertices)
{
    self->super.super.frames->items[frame] = time;
    Skeleton_Free(self->frameVertices[frame]);
    self->frameVertices[frame] = nullptr;
    if (!vertices) return;
    self->frameVertices[frame] = SK_NEW_ARRAY(float, self->frameVertexCount);
    memcpy(self->frameVertices[frame], vertices, sizeof(float) * static_cast<size_t>(self->frameVertexCount));
}

void Timeline_Dispose(Timeline* timeline)
{
    // Runs first because these functions still read frameCount and the members beyond the head.
    if (timeline->ops && timeline->ops->dispose) timeline->ops->dispose(timeline);
    SkeletonArray_Dispose(timeline->frames);
    Skeleton_Free(timeline);
}

void TimelineArray_Dispose(SkeletonArray<Timeline*>* timelines)
{
    if (!timelines) return;
    for (int32_t i = 0; i < timelines->size; ++i) Timeline_Dispose(timelines->items[i]);
    SkeletonArray_Dispose(timelines);
}
