/*
 * Poses a skeleton at a given time by reading keyed values and mixing them into bones, slots,
 * constraints and the draw order. Timeline_Apply picks one apply routine by the timeline's kind;
 * that routine treats times before the first key apart, finds the key in force and evaluates its
 * curve. The blend decides whether mixing starts from the setup value or from the current pose,
 * and alpha how far it goes toward the key. Under the non-setup blends the result therefore
 * depends on what was applied earlier. Event keys change no pose; they are added to a list.
 */
#include "skeleton/runtime/TimelineApply.h"

#include "skeleton/runtime/IkConstraint.h"
#include "skeleton/runtime/PathConstraint.h"
#include "skeleton/runtime/TransformConstraint.h"

#include <cmath>
#include <cstring>

namespace {

// Alpha is not clamped. Float rounding can leave the result slightly off `to` at alpha 1, while
// the scale, colour and deform routines assign the key value directly in that case.
float Lerp(float from, float to, float alpha)
{
    return from + (to - from) * alpha;
}

// Height at t of the straight line through (x0, y0) and (x1, y1). The two x values must differ, or
// this divides by zero. With (1, 10) and (3, 20), t = 1.5 gives 0.5 / 2 * 10 + 10 = 12.5.
float Linear(float t, float x0, float y0, float x1, float y1)
{
    return (t - x0) / (x1 - x0) * (y1 - y0) + y0;
}

float Sign(float x)
{
    return x < 0 ? -1.0f : x > 0 ? 1.0f : 0.0f;
}

const float* Frames(const Timeline* timeline)
{
    return timeline->frames->items;
}

// Reads the first key's time, so the timeline needs at least one key. A time equal to the first
// key counts as having reached it.
bool BeforeFirstKey(const Timeline* timeline, float time)
{
    return time < Frames(timeline)[0];
}

// The timeline's value channels at `time`: values[1 ...] of the key in force.
struct Values {
    // Slot 0 stands where the key's time sits in the frames and stays 0 here. Two-colour keys use
    // v[1] to v[7], which fills the array, so a kind with more than 8 entries per key would write
    // past the end.
    float v[8];
};

// The fraction of the way from key `frame` to the next at `time`.
float LinearRatio(const float* frames, int32_t frame, int32_t entries, float time)
{
    // `frame` is an index into the floats, not a key number, and the key must have a successor.
    // Keys at 1.0 and 3.0 give 0.25 at time 1.5.
    return (time - frames[frame]) / (frames[frame + entries] - frames[frame]);
}

float LinearValue(const float* frames, int32_t frame, int32_t entries, int32_t value, float ratio)
{
    return frames[frame + value] + (frames[frame + entries + value] - frames[frame + value]) * ratio;
}

// Value `value` of key `key` (starting at frames[frame]) at `time`.
float ValueAtKey(const CurveTimeline* timeline, float time, int32_t key, int32_t frame, int32_t value)
{
    const float* frames = Frames(&timeline->super);
    const int32_t e = timeline->super.frameEntries;
    // Curves hold one entry per key, hence the index by `key`, while frames are indexed by
    // `frame`. Above 1 the entry locates the samples of value 1, and each further value's block
    // follows 18 floats later: an entry of 12 puts value 1 at 10, value 2 at 28 and value 3 at 46.
    const float c = timeline->curves->items[key];
    if (c == CURVE_LINEAR) return LinearValue(frames, frame, e, value, LinearRatio(frames, frame, e, time));
    if (c == CURVE_STEPPED) return frames[frame + value];
    return CurveTimeline_GetBezierValue(timeline, time, frame, value,
                                        static_cast<int32_t>(c) - 2 + BEZIER_SIZE * (value - 1));
}

// Every value of the key in force: one search, and between linear keys one
// ratio for all of them.
Values ValuesAt(const CurveTimeline* timeline, float time)
{
    const Timeline* head = &timeline->super;
    // For a time before the first key the search still answers key 0, and a linear key would then
    // extrapolate backwards. Callers test BeforeFirstKey first.
    const int32_t e = head->frameEntries, key = Timeline_SearchKey(head, time), frame = key * e;
    const float* frames = Frames(head);
    Values values{};
    // The curve entry belongs to the whole key, so when it is linear all values share one ratio
    // and the division is done once.
    if (timeline->curves->items[key] == CURVE_LINEAR) {
        const float ratio = LinearRatio(frames, frame, e, time);
        for (int32_t v = 1; v < e; ++v) values.v[v] = LinearValue(frames, frame, e, v, ratio);
        return values;
    }
    for (int32_t v = 1; v < e; ++v) values.v[v] = ValueAtKey(timeline, time, key, frame, v);
    return values;
}

// --- Bones -------------------------------------------------------------------

struct BoneChannel {
    // Pairs a member of the bone's pose with the member of its setup data that it is mixed
    // against, so one routine can serve all the bone kinds.
    float Bone::*pose;
    float BoneData::*setup;
};

constexpr BoneChannel kRotation{&Bone::rotation, &BoneData::rotation};
constexpr BoneChannel kX{&Bone::x, &BoneData::x};
constexpr BoneChannel kY{&Bone::y, &BoneData::y};
constexpr BoneChannel kScaleX{&Bone::scaleX, &BoneData::scaleX};
constexpr BoneChannel kScaleY{&Bone::scaleY, &BoneData::scaleY};
constexpr BoneChannel kShearX{&Bone::shearX, &BoneData::shearX};
constexpr BoneChannel kShearY{&Bone::shearY, &BoneData::shearY};

// Channels of each bone kind, in value order.
struct BoneKind {
    TimelineKind kind;
    // channels[i] takes value i + 1 of the key. Kinds with a single channel leave the second pair
    // null, so loops must stop at `count`.
    BoneChannel channels[2];
    int32_t count;
    // Chooses ApplyScale, where the key is a factor of the setup value, over ApplyOffset, where it
    // is added to it.
    bool scale;
};

constexpr BoneKind kBoneKinds[] = {
    {TIMELINE_ROTATE, {kRotation}, 1, false},         {TIMELINE_TRANSLATE, {kX, kY}, 2, false},
    {TIMELINE_TRANSLATEX, {kX}, 1, false},            {TIMELINE_TRANSLATEY, {kY}, 1, false},
    {TIMELINE_SCALE, {kScaleX, kScaleY}, 2, true},    {TIMELINE_SCALEX, {kScaleX}, 1, true},
    {TIMELINE_SCALEY, {kScaleY}, 1, true},            {TIMELINE_SHEAR, {kShearX, kShearY}, 2, false},
    {TIMELINE_SHEARX, {kShearX}, 1, false},           {TIMELINE_SHEARY, {kShearY}, 1, false},
};

// Relies on TIMELINE_EVENT having the highest number in the enum. A kind numbered above it would
// fall outside the table and be treated as not a bone kind.
constexpr int32_t kKindCount = TIMELINE_EVENT + 1;

// kBoneKinds by timeline kind; none for the other kinds.
struct BoneKindTable {
    const BoneKind* byKind[kKindCount];
};

constexpr BoneKindTable MakeBoneKindTable()
{
    // The empty braces set all entries to null, so kinds absent from kBoneKinds are reported as
    // having no channels.
    BoneKindTable table{};
    for (const BoneKind& boneKind : kBoneKinds) table.byKind[boneKind.kind] = &boneKind;
    return table;
}

constexpr BoneKindTable kBoneKindTable = MakeBoneKindTable();

const BoneKind* FindBoneKind(int32_t kind)
{
    // The range check comes first because the kind arrives as a plain integer; negative or too
    // large values give null instead of reading outside the table.
    return kind >= 0 && kind < kKindCount ? kBoneKindTable.byKind[kind] : nullptr;
}

// Before the first key every bone kind moves toward the setup value.
void BeforeFirst(float& channel, float setup, float alpha, MixBlend blend)
{
    // Blends other than setup and first leave the channel as it is. The alpha and constraint
    // timelines use this rule too.
    if (blend == MIX_BLEND_SETUP)
        channel = setup;
    else if (blend == MIX_BLEND_FIRST)
        channel = Lerp(channel, setup, alpha);
}

void ApplyOffset(float& channel, float setup, float value, float alpha, MixBlend blend)
{
    // The key is an offset from setup. With setup 30, key 10 and alpha 0.5, the setup blend gives
    // 35 whatever the pose was; the other blends move a pose of 20 halfway to 40, giving 30.
    // Rotations are mixed as plain numbers, without wrapping the angle.
    if (blend == MIX_BLEND_SETUP)
        channel = setup + value * alpha;
    else
        channel = Lerp(channel, setup + value, alpha);
}

// The key value is a factor of the setup scale; the sign comes from the
// pose when mixing out and from the key when mixing in.
void ApplyScale(float& channel, float setup, float value, float alpha, MixBlend blend, MixDirection direction)
{
    const float k = value * setup;
    // At full alpha the key's scale is taken as it stands, sign included, in both directions and
    // for all blends.
    if (alpha == 1) {
        channel = k;
        return;
    }
    if (direction == MIX_DIRECTION_OUT) {
        // Mixing out keeps the sign of the start value, so the bone does not flip on the way. A
        // pose of -2 with key 3, setup 1 and alpha 0.5 under replace heads for -3 and gives -2.5.
        // A start value of 0 has sign 0 and stays 0.
        const float b = blend == MIX_BLEND_SETUP ? setup : channel;
        channel = b + (std::fabs(k) * Sign(b) - b) * alpha;
        return;
    }
    // Mixing in gives the start value the key's sign before interpolating, so the scale never
    // passes through zero between opposite signs. The same pose of -2 with key 3 starts from 2 and
    // gives 2.5.
    const float b = (blend == MIX_BLEND_SETUP ? std::fabs(setup) : std::fabs(channel)) * Sign(k);
    channel = b + (k - b) * alpha;
}

void ApplyBone(const BoneKind& kind, const CurveTimeline* timeline, Skeleton* skeleton, float time, float alpha,
               MixBlend blend, MixDirection direction)
{
    Bone* bone = skeleton->bones[timeline->index];
    if (!bone->active) return;
    // Must come before ValuesAt, which assumes that the first key has been reached.
    if (BeforeFirstKey(&timeline->super, time)) {
        for (int32_t i = 0; i < kind.count; ++i)
            BeforeFirst(bone->*kind.channels[i].pose, bone->data->*kind.channels[i].setup, alpha, blend);
        return;
    }
    const Values values = ValuesAt(timeline, time);
    for (int32_t i = 0; i < kind.count; ++i) {
        float& channel = bone->*kind.channels[i].pose;
        const float setup = bone->data->*kind.channels[i].setup;
        if (kind.scale)
            ApplyScale(channel, setup, values.v[i + 1], alpha, blend, direction);
        else
            ApplyOffset(channel, setup, values.v[i + 1], alpha, blend);
    }
}

// --- Slot colours --------------------------------------------------------------

void LerpColor(Color& color, const Color& to, float alpha)
{
    color.r = Lerp(color.r, to.r, alpha);
    color.g = Lerp(color.g, to.g, alpha);
    color.b = Lerp(color.b, to.b, alpha);
    color.a = Lerp(color.a, to.a, alpha);
}

void LerpRgb(Color& color, float r, float g, float b, float alpha)
{
    color.r = Lerp(color.r, r, alpha);
    color.g = Lerp(color.g, g, alpha);
    color.b = Lerp(color.b, b, alpha);
}

Slot* ActiveSlot(Skeleton* skeleton, int32_t index)
{
    // The slot itself has no active flag here; it follows its bone. Null tells the caller to leave
    // the slot alone.
    Slot* slot = skeleton->slots[index];
    return slot->bone->active ? slot : nullptr;
}

// Before a colour timeline's first key: back to the setup colour (alpha
// included), at once or mixed by `alpha`.
void BackToSetupColour(Color& color, const Color& setup, float alpha, MixBlend blend)
{
    if (blend == MIX_BLEND_SETUP) {
        color = setup;
    } else if (blend == MIX_BLEND_FIRST) {
        // Under the first blend the result is clamped after mixing, while the setup colour above
        // is copied unchanged. Other blends keep the current colour.
        LerpColor(color, setup, alpha);
        Color_Clamp(&color);
    }
}

void ApplyRgba(const CurveTimeline* timeline, Skeleton* skeleton, float time, float alpha, MixBlend blend)
{
    Slot* slot = ActiveSlot(skeleton, timeline->index);
    if (!slot) return;
    Color& color = slot->color;
    const Color& setup = slot->data->color;
    if (BeforeFirstKey(&timeline->super, time)) {
        BackToSetupColour(color, setup, alpha, blend);
        return;
    }
    const Values k = ValuesAt(timeline, time);
    const Color key{k.v[1], k.v[2], k.v[3], k.v[4]};
    if (alpha == 1) {
        color = key;
    } else {
        // Resetting first makes the setup blend independent of the current pose: setup red 1, key
        // red 0.2 and alpha 0.5 give 0.6. The other blends mix from the colour already in the
        // slot.
        if (blend == MIX_BLEND_SETUP) color = setup;
        LerpColor(color, key, alpha);
    }
    Color_Clamp(&color);
}

void ApplyRgb(const CurveTimeline* timeline, Skeleton* skeleton, float time, float alpha, MixBlend blend)
{
    Slot* slot = ActiveSlot(skeleton, timeline->index);
    if (!slot) return;
    Color& color = slot->color;
    const Color& setup = slot->data->color;
    if (BeforeFirstKey(&timeline->super, time)) {
        BackToSetupColour(color, setup, alpha, blend);
        return;
    }
    const Values k = ValuesAt(timeline, time);
    // Past the first key the slot's alpha is not written, so a separate alpha timeline can drive
    // it. Before the first key the shared helper above resets alpha as well.
    if (alpha == 1) {
        color.r = k.v[1];
        color.g = k.v[2];
        color.b = k.v[3];
        return;
    }
    if (blend == MIX_BLEND_SETUP) {
        color.r = setup.r;
        color.g = setup.g;
        color.b = setup.b;
    }
    LerpRgb(color, k.v[1], k.v[2], k.v[3], alpha);
}

void ApplyAlpha(const CurveTimeline* timeline, Skeleton* skeleton, float time, float alpha, MixBlend blend)
{
    Slot* slot = ActiveSlot(skeleton, timeline->index);
    if (!slot) return;
    float& a = slot->color.a;
    const float setup = slot->data->color.a;
    if (BeforeFirstKey(&timeline->super, time)) {
        BeforeFirst(a, setup, alpha, blend);
        return;
    }
    const float key = CurveTimeline_GetCurveValue(timeline, time);
    // With the setup blend the mix starts from the setup alpha, otherwise from the slot's current
    // one.
    if (alpha == 1)
        a = key;
    else
        a = Lerp(blend == MIX_BLEND_SETUP ? setup : a, key, alpha);
}

void SetRgb(Color& color, const Color& from)
{
    color.r = from.r;
    color.g = from.g;
    color.b = from.b;
}

// A slot without a dark colour takes the light colour only.
void ApplyTwoColor(const CurveTimeline* timeline, Skeleton* skeleton, float time, float alpha, MixBlend blend)
{
    Slot* slot = ActiveSlot(skeleton, timeline->index);
    if (!slot) return;
    Color& light = slot->color;
    // Null when the slot has no dark colour. When it is set, the slot's data must have a dark
    // colour too, as it is read below without a check.
    Color* dark = slot->darkColor;
    const SlotData* data = slot->data;
    if (BeforeFirstKey(&timeline->super, time)) {
        if (blend == MIX_BLEND_SETUP) {
            light = data->color;
            if (dark) {
                SetRgb(*dark, *data->darkColor);
                Color_Clamp(dark);
            }
        } else if (blend == MIX_BLEND_FIRST) {
            LerpColor(light, data->color, alpha);
            Color_Clamp(&light);
            if (dark) LerpRgb(*dark, data->darkColor->r, data->darkColor->g, data->darkColor->b, alpha);
        }
        return;
    }
    const Values k = ValuesAt(timeline, time);
    const Color key{k.v[1], k.v[2], k.v[3], k.v[4]};
    if (alpha == 1) {
        light = key;
        Color_Clamp(&light);
        if (dark) {
            // The 0 merely fills the fourth component; SetRgb copies three, so the dark colour's
            // own alpha is kept.
            SetRgb(*dark, {k.v[5], k.v[6], k.v[7], 0});
            Color_Clamp(dark);
        }
        return;
    }
    // Both colours restart from setup before the mix. Here the dark colour is copied whole, alpha
    // included, while the mix below changes its red, green and blue.
    if (blend == MIX_BLEND_SETUP) {
        light = data->color;
        if (dark) *dark = *data->darkColor;
    }
    LerpColor(light, key, alpha);
    Color_Clamp(&light);
    if (dark) LerpRgb(*dark, k.v[5], k.v[6], k.v[7], alpha);
}

// --- Constraints ---------------------------------------------------------------

// setup: S + (V − S) × alpha; first and replace lerp toward V; before the
// first key setup and first move toward S.
void ApplyMix(float& value, float setup, bool before, float key, float alpha, MixBlend blend)
{
    // `key` is ignored before the first key, so callers may pass a placeholder there. Otherwise a
    // setup of 1, key 0 and alpha 0.25 give 0.75 under the setup blend, whatever the current value
    // is.
    if (before)
        BeforeFirst(value, setup, alpha, blend);
    else if (blend == MIX_BLEND_SETUP)
        value = setup + (key - setup) * alpha;
    else
        value = Lerp(value, key, alpha);
}

void ApplyIk(const CurveTimeline* timeline, Skeleton* skeleton, float time, float alpha, MixBlend blend,
             MixDirection direction)
{
    IkConstraint* ik = skeleton->ikConstraints[timeline->index];
    if (!ik->active) return;
    const IkConstraintData* data = ik->data;
    if (BeforeFirstKey(&timeline->super, time)) {
        if (blend == MIX_BLEND_REPLACE) return;
        BeforeFirst(ik->mix, data->mix, alpha, blend);
        BeforeFirst(ik->softness, data->softness, alpha, blend);
        ik->bendDirection = data->bendDirection;
        ik->compress = data->compress;
        ik->stretch = data->stretch;
        return;
    }
    // Two values are read one by one instead of through ValuesAt, because entries 3 to 5 of the
    // key are not interpolated and have no curve of their own.
    const int32_t frame = Timeline_Search(&timeline->super, time);
    const float mix = CurveTimeline_GetValue(timeline, time, frame, 1);
    const float softness = CurveTimeline_GetValue(timeline, time, frame, 2);
    ApplyMix(ik->mix, data->mix, false, mix, alpha, blend);
    ApplyMix(ik->softness, data->softness, false, softness, alpha, blend);
    // Mixing out does not take the key's bend direction and flags: the setup blend restores them
    // from the data, and other blends leave what is there.
    if (direction == MIX_DIRECTION_OUT) {
        if (blend != MIX_BLEND_SETUP) return;
        ik->bendDirection = data->bendDirection;
        ik->compress = data->compress;
        ik->stretch = data->stretch;
        return;
    }
    // These switch at once when the key is reached, whatever alpha is. Compress and stretch are
    // stored as floats, where non-zero means true.
    const float* frames = Frames(&timeline->super);
    ik->bendDirection = Skeleton_ToInt32(frames[frame + 3]);
    ik->compress = frames[frame + 4] != 0;
    ik->stretch = frames[frame + 5] != 0;
}

void ApplyTransform(const CurveTimeline* timeline, Skeleton* skeleton, float time, float alpha, MixBlend blend)
{
    TransformConstraint* constraint = skeleton->transformConstraints[timeline->index];
    if (!constraint->active) return;
    const TransformConstraintData* data = constraint->data;
    const bool before = BeforeFirstKey(&timeline->super, time);
    // Before the first key no search or curve is evaluated; the zeros are never used, since
    // ApplyMix then works from the setup value alone.
    const Values k = before ? Values{} : ValuesAt(timeline, time);
    ApplyMix(constraint->mixRotate, data->mixRotate, before, k.v[1], alpha, blend);
    ApplyMix(constraint->mixX, data->mixX, before, k.v[2], alpha, blend);
    ApplyMix(constraint->mixY, data->mixY, before, k.v[3], alpha, blend);
    ApplyMix(constraint->mixScaleX, data->mixScaleX, before, k.v[4], alpha, blend);
    ApplyMix(constraint->mixScaleY, data->mixScaleY, before, k.v[5], alpha, blend);
    ApplyMix(constraint->mixShearY, data->mixShearY, before, k.v[6], alpha, blend);
}

void ApplyPath(const CurveTimeline* timeline, Skeleton* skeleton, float time, float alpha, MixBlend blend)
{
    PathConstraint* constraint = skeleton->pathConstraints[timeline->index];
    if (!constraint->active) return;
    const PathConstraintData* data = constraint->data;
    const bool before = BeforeFirstKey(&timeline->super, time);
    const Values k = before ? Values{} : ValuesAt(timeline, time);
    switch (timeline->super.timelineType) {
    case TIMELINE_PATH_POSITION:
        ApplyMix(constraint->position, data->position, before, k.v[1], alpha, blend);
        break;
    case TIMELINE_PATH_SPACING:
        ApplyMix(constraint->spacing, data->spacing, before, k.v[1], alpha, blend);
        break;
    // Path mix keys land here, as Timeline_Apply sends just the three path kinds to this routine.
    default:
        ApplyMix(constraint->mixRotate, data->mixRotate, before, k.v[1], alpha, blend);
        ApplyMix(constraint->mixX, data->mixX, before, k.v[2], alpha, blend);
        ApplyMix(constraint->mixY, data->mixY, before, k.v[3], alpha, blend);
        break;
    }
}

// --- Attachments, deform, events, draw order -----------------------------------

void SetAttachmentName(Skeleton* skeleton, Slot* slot, int32_t slotIndex, const char* name)
{
    // A null name is a valid key meaning no attachment, so the lookup is skipped and the slot is
    // given null.
    Slot_SetAttachment(slot, name ? Skeleton_GetAttachmentForSlotIndex(skeleton, slotIndex, name) : nullptr);
}

void ApplyAttachment(const AttachmentTimeline* timeline, Skeleton* skeleton, float time, MixBlend blend,
                     MixDirection direction)
{
    Slot* slot = ActiveSlot(skeleton, timeline->slotIndex);
    if (!slot) return;
    const char* setupName = slot->data->attachmentName;
    // An attachment cannot be half mixed, so alpha plays no part. Mixing out restores the setup
    // attachment under the setup blend and otherwise changes nothing, before any key is looked at.
    if (direction == MIX_DIRECTION_OUT) {
        if (blend == MIX_BLEND_SETUP) SetAttachmentName(skeleton, slot, timeline->slotIndex, setupName);
        return;
    }
    if (BeforeFirstKey(&timeline->super, time)) {
        if (blend != MIX_BLEND_REPLACE) SetAttachmentName(skeleton, slot, timeline->slotIndex, setupName);
        return;
    }
    // Timeline_Search gives an index into the floats. It serves as the key number here because
    // attachment keys hold a time and nothing else, one entry each.
    SetAttachmentName(skeleton, slot, timeline->slotIndex,
                      timeline->attachmentNames[Timeline_Search(&timeline->super, time)]);
}

// The fraction of the way from key `frame` to the next that a deform key's
// curve gives at `time`.
float DeformFraction(const DeformTimeline* timeline, float time, int32_t frame)
{
    const float* frames = Frames(&timeline->super.super);
    const float* curves = timeline->super.curves->items;
    const float c = curves[frame];
    if (c == CURVE_LINEAR) return (time - frames[frame]) / (frames[frame + 1] - frames[frame]);
    if (c == CURVE_STEPPED) return 0;
    const int32_t s = static_cast<int32_t>(c) - 2;
    // The samples hold fractions, and the curve's end points are implied: 0 at this key's time and
    // 1 at the next one's. Before the first sample the line runs from that implied 0.
    if (curves[s] > time) return (time - frames[frame]) * curves[s + 1] / (curves[s] - frames[frame]);
    for (int32_t i = s + 2; i < s + BEZIER_SIZE; i += 2)
        if (curves[i] >= time) return Linear(time, curves[i - 2], curves[i - 1], curves[i], curves[i + 1]);
    // Past the last sample the line runs up to 1 at the next key. With a last sample of (1.9,
    // 0.95) and the next key at 2.0, time 1.95 gives 0.95 + 0.05 * 0.05 / 0.1 = 0.975.
    const float x = curves[s + BEZIER_SIZE - 2], y = curves[s + BEZIER_SIZE - 1];
    return y + (time - x) * (1 - y) / (frames[frame + 1] - x);
}

void DeformBeforeFirst(Slot* slot, const float* setup, bool weighted, int32_t n, float alpha, MixBlend blend)
{
    if (blend == MIX_BLEND_SETUP || (blend == MIX_BLEND_FIRST && alpha == 1)) {
        // A count of 0 marks the slot as having no deform, which ApplyDeform reads as nothing to
        // mix from.
        slot->deformCount = 0;
        return;
    }
    if (blend != MIX_BLEND_FIRST) return;
    slot->deformCount = n;
    float* deform = slot->deform;
    // Weighted attachments store offsets, so returning to setup means shrinking them toward 0;
    // unweighted ones store positions and move to the setup vertices.
    for (int32_t i = 0; i < n; ++i) deform[i] = weighted ? deform[i] * (1 - alpha) : Lerp(deform[i], setup[i], alpha);
}

void ApplyDeform(const DeformTimeline* timeline, Skeleton* skeleton, float time, float alpha, MixBlend blend)
{
    Slot* slot = ActiveSlot(skeleton, timeline->super.index);
    if (!slot || !Attachment_IsVertex(slot->attachment)) return;
    const auto* attachment = reinterpret_cast<const VertexAttachment*>(slot->attachment);
    // Keys apply just while the slot shows an attachment that shares this timeline's deform. The
    // slot's attachment must therefore be set before its deform timelines are applied.
    if (attachment->deformAttachment != timeline->attachment) return;
    const int32_t n = timeline->frameVertexCount;
    // The buffer is replaced when it is too small and otherwise reused. Its old contents are not
    // carried over.
    if (slot->deformCount < n && slot->deformCapacity < n) {
        Skeleton_Free(slot->deform);
        slot->deform = SK_NEW_ARRAY(float, n);
        slot->deformCapacity = n;
    }
    // Without a current deform there is nothing valid in the buffer to mix from, so mixing starts
    // from setup whatever the caller asked for.
    if (slot->deformCount == 0) blend = MIX_BLEND_SETUP;
    const Timeline* head = &timeline->super.super;
    const float* setup = attachment->vertices;
    const bool weighted = attachment->bones != nullptr;
    if (BeforeFirstKey(head, time)) {
        DeformBeforeFirst(slot, setup, weighted, n, alpha, blend);
        return;
    }
    slot->deformCount = n;
    float* deform = slot->deform;
    const float* frames = Frames(head);
    const int32_t frame = Timeline_Search(head, time);
    const float* prev = timeline->frameVertices[frame];
    const float* next = frame + 1 < head->frameCount ? timeline->frameVertices[frame + 1] : nullptr;
    // From the last key's time on, its vertices hold. The flag also keeps DeformFraction from
    // reading a key after the last, and tells a missing next key from a next key without vertices,
    // as `next` is null for both.
    const bool last = time >= frames[head->frameCount - 1];
    const float p = last ? 0 : DeformFraction(timeline, time, frame);
    // Keys without vertices stand for the setup vertices (unweighted) or no
    // offsets (weighted).
    auto target = [&](int32_t i) {
        const float from = prev ? prev[i] : weighted ? 0 : setup[i];
        if (last) return from;
        const float to = next ? next[i] : weighted ? 0 : setup[i];
        return from + (to - from) * p;
    };
    for (int32_t i = 0; i < n; ++i) {
        const float t = target(i);
        if (alpha == 1)
            deform[i] = t;
        else if (blend == MIX_BLEND_SETUP)
            deform[i] = weighted ? t * alpha : setup[i] + (t - setup[i]) * alpha;
        else
            deform[i] = Lerp(deform[i], t, alpha);
    }
}

void FireEvents(const EventTimeline* timeline, float lastTime, float time, SkeletonArray<Event*>* fired)
{
    const Timeline* head = &timeline->super;
    const float* frames = Frames(head);
    const int32_t count = head->frameCount;
    // Keys fire when lastTime < key time <= time, so consecutive calls neither repeat nor skip
    // one. With keys at 0, 0.5 and 1, going from 0.8 to 0.2 fires the key at 1, then the one at 0.
    if (lastTime > time) {
        // Looped: the keys after lastTime first, then from the start.
        FireEvents(timeline, lastTime, 2147483648.0f, fired);
        // Lies before time 0, so that a key at exactly 0 fires again after the loop.
        lastTime = -1;
    } else if (lastTime >= frames[count - 1]) {
        return;
    }
    if (time < frames[0]) return;
    int32_t i = 0;
    // Skips the keys already passed, including one exactly at lastTime. Several keys at the same
    // time fire together, in stored order.
    if (lastTime >= frames[0])
        while (i < count && frames[i] <= lastTime) ++i;
    for (; i < count && frames[i] <= time; ++i) SkeletonArray_Add(fired, timeline->events[i]);
}

void ApplyDrawOrder(const DrawOrderTimeline* timeline, Skeleton* skeleton, float time, MixBlend blend,
                    MixDirection direction)
{
    Slot** drawOrder = skeleton->drawOrder;
    Slot** slots = skeleton->slots;
    // Slot pointers are copied, not slots. `slots` is in setup order, so copying it over drawOrder
    // restores that order.
    const size_t bytes = sizeof(Slot*) * static_cast<size_t>(skeleton->slotsCount);
    if (direction == MIX_DIRECTION_OUT) {
        if (blend == MIX_BLEND_SETUP) memcpy(drawOrder, slots, bytes);
        return;
    }
    if (BeforeFirstKey(&timeline->super, time)) {
        if (blend != MIX_BLEND_REPLACE) memcpy(drawOrder, slots, bytes);
        return;
    }
    const int32_t* order = timeline->drawOrders[Timeline_Search(&timeline->super, time)];
    if (!order) {
        memcpy(drawOrder, slots, bytes);
        return;
    }
    // order[i] is the index of the slot drawn at position i: {2, 0, 1} puts slot 2 first. The
    // array must hold an entry for each slot of the skeleton.
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) drawOrder[i] = slots[order[i]];
}

}  // namespace

int32_t Timeline_SearchKey(const Timeline* timeline, float time)
{
    const float* frames = Frames(timeline);
    const int32_t e = timeline->frameEntries, keys = timeline->frames->size / e;
    // Halving needs ascending times; otherwise the scan stops at the first later key. Both ways
    // give key 0 for times before the second key, and the later of two keys sharing a time.
    if (!timeline->timesAscending || keys <= kLinearSearchKeys) {
        for (int32_t k = 1; k < keys; ++k)
            if (frames[k * e] > time) return k - 1;
        return keys - 1;
    }
    // The first key after `time` lies in (low, high].
    int32_t low = 0, high = keys;
    // Key `low` is not after `time` unless it is key 0, and `high` is after it or one past the
    // end. Times 0, 1, 2, 3 searched for 2.5 narrow (0, 4) to (2, 4) to (2, 3) and give key 2.
    while (high - low > 1) {
        const int32_t middle = low + (high - low) / 2;
        if (frames[middle * e] > time)
            high = middle;
        else
            low = middle;
    }
    return low;
}

int32_t Timeline_Search(const Timeline* timeline, float time)
{
    return Timeline_SearchKey(timeline, time) * timeline->frameEntries;
}

float CurveTimeline_GetBezierValue(const CurveTimeline* timeline, float time, int32_t frame, int32_t valueOffset,
                                   int32_t s)
{
    const float* frames = Frames(&timeline->super);
    const float* curves = timeline->curves->items;
    // `s` is the start of nine (time, value) samples. The key itself is not among them, so times
    // before the first sample are joined to the key's own value.
    if (curves[s] > time) return Linear(time, frames[frame], frames[frame + valueOffset], curves[s], curves[s + 1]);
    for (int32_t k = s + 2; k < s + BEZIER_SIZE; k += 2)
        if (curves[k] >= time) return Linear(time, curves[k - 2], curves[k - 1], curves[k], curves[k + 1]);
    // Past the last sample the line ends at the next key's value, so a Bezier key must have a key
    // after it.
    const int32_t next = frame + timeline->super.frameEntries;
    return Linear(time, curves[s + BEZIER_SIZE - 2], curves[s + BEZIER_SIZE - 1], frames[next],
                  frames[next + valueOffset]);
}

float CurveTimeline_GetValue(const CurveTimeline* timeline, float time, int32_t frame, int32_t value)
{
    // `frame` must be a key's start as Timeline_Search returns it; dividing by the entries gives
    // back the key number that the curves are indexed by.
    return ValueAtKey(timeline, time, frame / timeline->super.frameEntries, frame, value);
}

float CurveTimeline_GetCurveValue(const CurveTimeline* timeline, float time)
{
    const int32_t key = Timeline_SearchKey(&timeline->super, time);
    return ValueAtKey(timeline, time, key, key * timeline->super.frameEntries, 1);
}

void Timeline_Apply(const Timeline* timeline, Skeleton* skeleton, float lastTime, float time,
                    SkeletonArray<Event*>* firedEvents, float alpha, MixBlend blend, MixDirection direction)
{
    // The cast works because the Timeline head is the first member of each kind. `curve` may be
    // used just for the kinds that have curves.
    const auto* curve = reinterpret_cast<const CurveTimeline*>(timeline);
    if (const BoneKind* boneKind = FindBoneKind(timeline->timelineType)) {
        ApplyBone(*boneKind, curve, skeleton, time, alpha, blend, direction);
        return;
    }
    switch (timeline->timelineType) {
    case TIMELINE_RGBA: ApplyRgba(curve, skeleton, time, alpha, blend); break;
    case TIMELINE_RGB: ApplyRgb(curve, skeleton, time, alpha, blend); break;
    case TIMELINE_ALPHA: ApplyAlpha(curve, skeleton, time, alpha, blend); break;
    case TIMELINE_TWO_COLOR: ApplyTwoColor(curve, skeleton, time, alpha, blend); break;
    case TIMELINE_IKCONSTRAINT: ApplyIk(curve, skeleton, time, alpha, blend, direction); break;
    case TIMELINE_TRANSFORMCONSTRAINT: ApplyTransform(curve, skeleton, time, alpha, blend); break;
    case TIMELINE_PATH_POSITION:
    case TIMELINE_PATH_SPACING:
    case TIMELINE_PATH_MIX: ApplyPath(curve, skeleton, time, alpha, blend); break;
    case TIMELINE_ATTACHMENT:
        ApplyAttachment(reinterpret_cast<const AttachmentTimeline*>(timeline), skeleton, time, blend, direction);
        break;
    case TIMELINE_DEFORM:
        ApplyDeform(reinterpret_cast<const DeformTimeline*>(timeline), skeleton, time, alpha, blend);
        break;
    case TIMELINE_EVENT:
        // Passing no list skips event timelines altogether. Neither alpha, blend nor direction
        // affects which events fire.
        if (firedEvents) FireEvents(reinterpret_cast<const EventTimeline*>(timeline), lastTime, time, firedEvents);
        break;
    case TIMELINE_DRAWORDER:
        ApplyDrawOrder(reinterpret_cast<const DrawOrderTimeline*>(timeline), skeleton, time, blend, direction);
        break;
    // Unknown kinds are ignored and leave the skeleton as it was.
    default: break;
    }
}

bool Animation_HasTimeline(const Animation* animation, const uint64_t* ids, int32_t count)
{
    // True as soon as one id is shared. An empty list on either side gives false, and each pair
    // may be compared, so the cost grows with the product of the two lengths.
    const SkeletonArray<uint64_t>* own = animation->timelineIds;
    for (int32_t i = 0; i < own->size; ++i)
        for (int32_t j = 0; j < count; ++j)
            if (own->items[i] == ids[j]) return true;
    return false;
}

