/*
 * Turns an image index, scale and angle into a posed Spine skeleton with matching bounding boxes.
 * Update compares the new values with those of the last pose, converts the frame difference into
 * seconds for the animation state, applies the state to the skeleton and then rebuilds the bounds.
 * Track 0 supplies the length that frames are measured against, while other tracks play along with
 * the same time step. Setters mark the pose dirty so that the next Update recomputes it even at an
 * unchanged index. Animation events reach scripts through the state listener, which relies on the
 * current draw instance being set.
 */
#include "skeleton/SkeletonAnimation.h"

#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonSkin.h"

#include "draw/Sprite.h"
#include "ds/DSCore.h"
#include "ds/DSMap.h"
#include "skeleton/runtime/AnimationState.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonBounds.h"
#include "startup/GameSpeed.h"
#include "vm/MathSettings.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/InstanceSkeleton.h"

#include <cmath>

namespace {

constexpr int32_t kAnimationUpdateEvent = 58;
constexpr int32_t kAnimationEventEvent = 59;
constexpr double kPi = 3.1415927f;

float GameSpeed() { return static_cast<float>(GameSpeed_Get()); }

// Frames per second of a sprite's playback (the game speed without one).
float FrameRate(const CSprite* sprite)
{
    // Type 1 runs at the game speed and leaves playbackSpeed unused here.
    if (!sprite || sprite->playbackSpeedType == 1) return GameSpeed();
    return sprite->playbackSpeed;
}

TrackEntry* Track(const AnimationState* state, int32_t track)
{
    // Gives null for a missing state or a track out of range; a track in range may also be empty,
    // so callers test the result either way.
    if (!state || track < 0 || track >= state->tracksCount) return nullptr;
    return state->tracks[track];
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

void PerformOn(CInstance* instance, int32_t number)
{
    if (instance && instance->m_objectKind == OBJECT_KIND_INSTANCE)
        Event_Perform(instance, instance, EVENT_OTHER, number);
}

void StateListener(AnimationState*, EventType type, TrackEntry* entry, Event* event)
{
    // The runtime's callback carries no instance, so the current draw instance receives the event.
    // Without one the event is dropped.
    CInstance* instance = CurrentDrawInstance();
    if (type != EVENT_EVENT || !event || !event->data || !instance) return;
    // A string set on the event itself wins over the default in its data.
    const char* text = event->stringValue ? event->stringValue : OrEmpty(event->data->stringValue);
    const DSMapPair pairs[] = {{"name", 0, OrEmpty(event->data->name)},
                               {"track", static_cast<double>(entry ? entry->trackIndex : 0), nullptr},
                               {"integer", static_cast<double>(event->intValue), nullptr},
                               {"float", static_cast<double>(event->floatValue), nullptr},
                               {"string", 0, text}};
    const int32_t map = DSMap_CreateFromPairs(5, pairs);
    // The map exists just for the length of the event. A handler that wants the values later has
    // to copy them out.
    g_DSEventDataMap = map;
    PerformOn(instance, kAnimationEventEvent);
    if (map >= 0) DSMap_Destroy(map);
    g_DSEventDataMap = -1;
}

// A looping entry stepped back before its start comes in from its end.
void StepBack(AnimationState* state, float delta)
{
    for (int32_t i = 0; i < state->tracksCount; ++i) {
        TrackEntry* e = state->tracks[i];
        if (!e) continue;
        e->trackTime += delta;
        TrackEntry_StepMixingFrom(e, delta);
        if (e->trackTime < 0) {
            const float d = e->animation ? e->animation->duration : 0;
            // With a duration of 2, a looping entry at 0.25 stepped by -0.5 reaches -0.25 and
            // becomes 2 - 0.25 = 1.75. A non-looping or zero-length entry stops at 0.
            e->trackTime = e->loop && d > 0 ? d - std::fmod(-e->trackTime, d) : 0;
        }
    }
}

}  // namespace

// Recurses to the end of the chain first, then moves this entry's outgoing animation back by the
// step times its own time scale. Outgoing times stop at 0 and do not wrap.
void TrackEntry_StepMixingFrom(TrackEntry* entry, float delta)
{
    TrackEntry* from = entry->mixingFrom;
    if (!from) return;
    TrackEntry_StepMixingFrom(from, delta);
    from->trackTime += delta * from->timeScale;
    if (from->trackTime < 0) from->trackTime = 0;
    // The fade still runs forward during reverse playback: a step of -0.1 adds 0.1 to the mix
    // time.
    entry->mixTime += std::fabs(delta);
}

// An asset that failed to load has no skeleton data. The pointers then stay null, and methods such
// as Update and SetAnimation return early on that.
CSkeletonAnimation::CSkeletonAnimation(const CSkeletonAsset* asset)
{
    if (asset && asset->skeletonData) SetSkeletonData(asset->skeletonData);
}

void CSkeletonAnimation::SetSkeletonData(SkeletonData* data)
{
    skeletonData = data;
    skeleton = Skeleton_Create(data);
    if (!skeleton) return;
    stateData = AnimationStateData_Create(data);
    state = AnimationState_Create(stateData);
    if (!state) return;
    state->rendererObject = this;
    state->listener = StateListener;
    // A null name on track 0 picks the first animation, so a new skeleton starts with a looping
    // one whenever the data has any.
    if (data->animationsCount > 0) SetAnimation(nullptr, 0, true, nullptr);
    SetSkin(nullptr);
    bounds = SkeletonBounds_Create();
    rotatedBounds = SkeletonBounds_Create();
}

// Users go before what they use: the skin object while the skeleton still exists, the state before
// its state data, and custom attachments after the skeleton whose slots may show them. The
// skeleton data is left alone because the asset disposes it.
CSkeletonAnimation::~CSkeletonAnimation()
{
    ReleaseSkinObject();
    AnimationState_Dispose(state);
    AnimationStateData_Dispose(stateData);
    if (skeleton) {
        SkeletonBounds_Dispose(rotatedBounds);
        SkeletonBounds_Dispose(bounds);
        Skeleton_Dispose(skeleton);
    }
    for (int32_t i = 0; i < customCount; ++i) {
        Atlas_Dispose(customAtlases[i]);
        Attachment_Release(customAttachments[i]);
    }
    delete[] customAttachments;
    delete[] customAtlases;
}

bool CSkeletonAnimation::SetAnimation(const char* name, int32_t track, bool loop, CInstance* instance)
{
    if (!skeletonData || !state) return false;
    // A null name falls back to the first animation on track 0; on other tracks it fails below.
    if (!name && track == 0) {
        if (skeletonData->animationsCount == 0) return false;
        name = skeletonData->animations[0]->name;
    }
    Animation* next = name ? SkeletonData_FindAnimation(skeletonData, name) : nullptr;
    if (!next || track < 0) return false;
    if (const TrackEntry* current = Track(state, track); current && current->animation) {
        // With no mix time between the two animations, an empty animation is put in first, so the
        // old one is taken off the track before the new one starts.
        if (AnimationStateData_GetMix(stateData, current->animation, next) == 0) {
            AnimationState_SetEmptyAnimation(state, track, 0);
            // At image speed 0 playback brings no time through Update, so a tiny step is given
            // here to move the state along.
            if (instance && instance->m_imageSpeed == 0) AnimationState_Update(state, 0.001f);
        }
    }
    TrackEntry* entry = AnimationState_SetAnimation(state, track, next, loop);
    // The animation, frame and dirty fields follow track 0 alone.
    if (track != 0) return false;
    animation = next;
    // During a fade the frame is kept, and true tells the caller so.
    if (entry && entry->mixDuration != 0) return true;
    // The animation starts over; dirty forces a new pose even if the next index is also 0.
    frame = 0;
    dirty = true;
    return false;
}

// Sets one direction: a mix from walk to run says nothing about run to walk. Unknown names are
// ignored.
void CSkeletonAnimation::SetMix(const char* from, const char* to, float duration)
{
    if (!skeletonData || !from || !to) return;
    if (!SkeletonData_FindAnimation(skeletonData, from) || !SkeletonData_FindAnimation(skeletonData, to)) return;
    AnimationStateData_SetMixByName(stateData, from, to, duration);
}

// Gives an empty string for an empty track, which CopyFrom uses to skip it.
const char* CSkeletonAnimation::GetAnimationName(int32_t track) const
{
    const TrackEntry* e = Track(state, track);
    return e && e->animation ? e->animation->name : "";
}

// Measured in game-speed frames, unlike FrameCount, which uses the sprite's rate. At speed 60, a
// track time of 0.5 in a 2 second animation is frame 30 of 120.
float CSkeletonAnimation::GetFrame(int32_t track) const
{
    const TrackEntry* e = Track(state, track);
    const int32_t g = static_cast<int32_t>(GameSpeed_Get());
    if (!e || !e->animation || g <= 0) return 0;
    return Sprite_WrapFrameIndex(static_cast<float>(g) * e->trackTime, static_cast<float>(g) * e->animation->duration);
}

void CSkeletonAnimation::SetFrame(int32_t track, float f)
{
    TrackEntry* e = Track(state, track);
    const int32_t g = static_cast<int32_t>(GameSpeed_Get());
    if (!e || !e->animation || g <= 0) return;
    // The reverse of GetFrame: frame 30 at speed 60 becomes 0.5 seconds.
    e->trackTime = Sprite_WrapFrameIndex(f, static_cast<float>(g) * e->animation->duration) / static_cast<float>(g);
    dirty = true;
}

float CSkeletonAnimation::FrameCount(const CSprite* sprite) const
{
    const TrackEntry* e = Track(state, 0);
    if (!e || !e->animation) return 0;
    return e->animation->duration * FrameRate(sprite);
}

// Works on differences from the stored frame, so calls must pass the running image index and not a
// step. The returned flag says whether a new pose was applied.
bool CSkeletonAnimation::Update(float f, float sx, float sy, float a, CInstance* instance, const CSprite* sprite)
{
    if (!skeleton) return false;
    const bool changed = std::fabs(frame - f) > g_CompareEpsilon;
    if (!dirty && !changed && skeleton->scaleX == sx && skeleton->scaleY == sy && angle == a) {
        if (!instance) return false;
        // The event comes before the bounds here and below, so bone changes made by its handler
        // are in the boxes. Without an instance, an unchanged pose costs nothing.
        PerformOn(instance, kAnimationUpdateEvent);
        UpdateBounds();
        return false;
    }
    if (!sprite && instance) sprite = Sprite_Get(instance->m_spriteIndex);
    const float L = FrameCount(sprite);
    const float rate = FrameRate(sprite);
    // A length of 0 cannot turn frames into time, so a pending change gets one full second. frame
    // and direction keep their values.
    if (dirty && L == 0) {
        AnimationState_Update(state, 1.0f);
    } else if (!changed || f == frame) {
        // A zero step takes in new entries without moving time. Differences within epsilon are not
        // stored in frame, so slow drift adds up until it counts.
        if (dirty && f == frame) AnimationState_Update(state, 0);
    } else {
        float p = frame;
        int32_t d = 0;
        // Less than half a length is taken as real movement and gives a direction. A larger jump
        // may be a wrap and gives 0, which the next Update sees as unknown.
        if (std::fabs(f - p) < L / 2) d = f > p ? 1 : (f < p ? -1 : 0);
        float t = f;
        if (direction < 1) {
            // Reverse wrap: with length 60, from frame 1 to 59, p becomes 61 and the step is -2
            // frames instead of +58.
            if (direction < 0 && p < f) p += L;
        } else if (f < p) {
            // Forward wrap: with length 60, from frame 58 to 2, t becomes 62 and the step is +4
            // frames, or 4/30 second at rate 30.
            t = L + f;
        }
        float delta = rate != 0 ? (t - p) / rate : 0;
        // Backward steps are applied to the entries by hand; the state then gets a zero update.
        if (delta < 0) {
            StepBack(state, delta);
            delta = 0;
        }
        AnimationState_Update(state, delta);
        // std::fmod keeps the sign of its first argument, hence the second pass: with length 60,
        // -3 gives 57 and 63 gives 3.
        if (L > 0 && (f < 0 || f >= L)) f = std::fmod(std::fmod(f, L) + L, L);
        direction = d;
        frame = f;
    }
    AnimationState_Apply(state, skeleton);
    skeleton->x = skeleton->y = 0;
    skeleton->scaleX = sx;
    skeleton->scaleY = sy;
    // Cleared before the event, so a handler that calls SetFrame gets its new pose at the next
    // Update.
    dirty = false;
    angle = a;
    PerformOn(instance, kAnimationUpdateEvent);
    UpdateBounds();
    return true;
}

void CSkeletonAnimation::UpdateFromInstance(CInstance* instance)
{
    // The wrap count is added for one update and then zeroed, so that it is not counted twice.
    const float f = instance->GetImageIndex() + instance->m_imageWrapCount;
    instance->m_imageWrapCount = 0;
    // Lets StateListener find the instance while Update runs. Update itself gets a null instance,
    // so the update event is not performed from here.
    CurrentDrawInstanceScope scope(instance);
    Update(f, instance->m_xScale, instance->m_yScale, instance->m_angle, nullptr, Sprite_Get(instance->m_spriteIndex));
}

void CSkeletonAnimation::UpdateBounds()
{
    if (!skeleton) return;
    // Bone transforms must be current before either set of boxes is taken from them.
    Skeleton_UpdateWorldTransform(skeleton);
    SkeletonBounds_Update(bounds, skeleton);
    SkeletonBounds_Update(rotatedBounds, skeleton);
    if (rotatedBounds->count == 0) return;
    // The sign is turned because y points down: at 90 degrees the point (1, 0) goes to (0, -1),
    // which is up on screen.
    const double r = -static_cast<double>(angle) * kPi / 180.0;
    const float c = static_cast<float>(std::cos(r)), s = static_cast<float>(std::sin(r));
    // The extents still belong to the unrotated vertices, so the first rotated point replaces them
    // and later ones widen them.
    bool first = true;
    SkeletonBounds* b = rotatedBounds;
    for (int32_t i = 0; i < b->count; ++i) {
        BoundsPolygon* p = b->polygons[i];
        // count is the number of floats, stored as x, y pairs.
        for (int32_t j = 0; j + 1 < p->count; j += 2) {
            const float x = p->vertices[j], y = p->vertices[j + 1];
            const float rx = c * x - s * y, ry = s * x + c * y;
            p->vertices[j] = rx, p->vertices[j + 1] = ry;
            if (first || rx < b->minX) b->minX = rx;
            if (first || ry < b->minY) b->minY = ry;
            if (first || rx > b->maxX) b->maxX = rx;
            if (first || ry > b->maxY) b->maxY = ry;
            first = false;
        }
    }
}

// Rebuilds the source's state on a skeleton of its own from the shared skeleton data. Custom
// attachments are made before the slots are filled, since slots look attachments up by name.
// Copied tracks loop whatever the source's entries did.
CSkeletonAnimation* CSkeletonAnimation::CopyFrom(const CSkeletonAnimation& source)
{
    if (!source.skeletonData) return this;
    SetSkeletonData(source.skeletonData);
    for (int32_t i = 0; source.state && i < source.state->tracksCount; ++i) {
        const char* name = source.GetAnimationName(i);
        if (*name) SetAnimation(name, i, true, nullptr);
    }
    if (source.skinObject) {
        SetSkinObject(source.skinObject);
    } else {
        SetSkin(source.skeleton && source.skeleton->skin ? source.skeleton->skin->name : "");
    }
    CopyCustomAttachments(source);
    for (int32_t i = 0; source.skeleton && i < source.skeleton->slotsCount; ++i) {
        const Slot* slot = source.skeleton->slots[i];
        if (slot->attachment) SetAttachment(slot->data->name, slot->attachment->name, false);
    }
    // Mixes follow after the tracks are set; earlier, one leading from the first animation could
    // make track 0 start in a fade.
    for (const AnimationStateMixFrom* from = source.stateData ? source.stateData->entries : nullptr; from;
         from = from->next)
        for (const AnimationStateMixTo* to = from->to; to; to = to->next)
            SetMix(from->from->name, to->to->name, to->duration);
    drawCollision = source.drawCollision;
    const Bone* root = source.skeleton ? source.skeleton->root : nullptr;
    Update(source.frame, root ? root->scaleX : 1, root ? root->scaleY : 1, source.angle, nullptr, nullptr);
    // The copy has no movement history, so its first step is taken as a plain difference.
    direction = 0;
    dirty = false;
    return this;
}
