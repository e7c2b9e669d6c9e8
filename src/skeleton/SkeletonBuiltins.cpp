// The skeleton_* built-ins of an instance's skeleton and the draw_skeleton*,
// bounds and list built-ins, and the start-up report of the skeletons that
// failed to load.
#include "skeleton/SkeletonBuiltins.h"

#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonCollision.h"
#include "skeleton/SkeletonRender.h"
#include "skeleton/SkeletonSkin.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "draw/Sprite.h"
#include "ds/DSCore.h"
#include "ds/DSList.h"
#include "ds/DSMap.h"
#include "skeleton/runtime/AnimationState.h"
#include "skeleton/runtime/SkeletonBounds.h"
#include "startup/BuiltinRegistry.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"
#include "skeleton/runtime/Timeline.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/Instance.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using Args = RValue*;

void Real(RValue& r, double v) { RValue_SetReal(&r, v); }
// Writes the three fields directly and releases nothing, so r must not own a string, array or
// object when this is called.
void Bool(RValue& r, bool v)
{
    r.real = v ? 1 : 0;
    r.flags = 0;
    r.kind = RV_BOOL;
}
// A null text becomes the empty string, so a nameless item reaches the script as "" rather than
// undefined.
void Text(RValue& r, const char* text) { RValue_SetString(&r, text ? text : ""); }

// The instance that runs the code, or null after the instance-context error.
CInstance* Context(CInstance* self)
{
    // Built-ins can also run where self is null or some other kind of object. The error takes its
    // name from the built-in now running, so this one check serves all callers.
    if (self && self->m_objectKind == OBJECT_KIND_INSTANCE) return self;
    Error_Raise("%s() must be called in an instance context", QZG_CurrentName());
    return nullptr;
}

// The common entry check of the instance built-ins. A wrong context raises an error, but an
// instance without a skeleton gives null silently, and the caller then leaves its default result
// in place. A non-null result has a skeleton, so callers use s->skeleton without testing it again.
CSkeletonAnimation* Own(CInstance* self)
{
    CInstance* i = Context(self);
    CSkeletonAnimation* s = i ? i->GetSkeletonInstance() : nullptr;
    return s && s->skeleton ? s : nullptr;
}

// Drops the fraction of the game speed: 59.94 counts as 59. TrackFrames works with the unrounded
// speed instead.
int32_t Speed() { return static_cast<int32_t>(GameSpeed_Get()); }

// Accepts a null animation, so callers may pass the result of Own straight in. Null also comes
// back for a number outside 0 to tracksCount - 1, and for a track within range that holds no
// entry, so the result needs a test even for a valid number.
TrackEntry* Track(const CSkeletonAnimation* s, int32_t track)
{
    if (!s || !s->state || track < 0 || track >= s->state->tracksCount) return nullptr;
    return s->state->tracks[track];
}

// The reference is checked against the sprite table first and then looked up. The result can be
// null, which callers must handle.
CSprite* SpriteArg(Args args, int32_t index)
{
    const int32_t i = QZGRefChecked(args, index, REFKIND_SPRITE, Sprite_Count(), Sprite_Slots(), false, false);
    return Sprite_Get(i);
}

// Null for a missing sprite, for one of another kind, and for a skeleton sprite that has no asset.
// A non-null result therefore also proves that the sprite pointer is valid, which F_FindSlot
// relies on.
CSkeletonAsset* AssetOf(const CSprite* s)
{
    return s && s->kind == SPRITE_SKELETON && s->skeleton ? s->skeleton : nullptr;
}

// Raises the error itself, so callers just return on null.
CDSList* ListArg(Args args, int32_t index)
{
    CDSList* list = g_DSLists.At(QZGI32(args, index));
    if (!list) Error_Raise("Data structure with index does not exist.");
    return list;
}

// The temporary string value is released here once it has been added. Without that release, each
// name put in a list would leave a string behind.
void AppendText(CDSList* list, const char* text)
{
    RValue v{};
    RValue_InitString(&v, text ? text : "");
    list->Add(&v);
    RValue_Free(&v);
}

// A number owns no memory, so unlike in AppendText there is nothing to release.
void AppendReal(CDSList* list, double value)
{
    RValue v{};
    RValue_SetReal(&v, value);
    list->Add(&v);
}

// Prints the warning here, so callers return their default result without a message of their own.
// A null animation or name also ends in the warning and null.
Animation* FindAnimation(const CSkeletonAnimation* s, const char* name)
{
    Animation* a = s && name ? SkeletonData_FindAnimation(s->skeletonData, name) : nullptr;
    if (!a) g_OutputConsole.Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
    return a;
}

// --- Animation and tracks ---------------------------------------------------------------

// A start without a mix is made exact: the image and the track restart.
void RestartTrack0(CInstance* i, CSkeletonAnimation* s)
{
    // The wrap count goes back together with the index. The track is brought up to date from the
    // instance later, so the instance has to stand at the same start as the track does.
    i->m_imageIndex = 0;
    i->m_imageWrapCount = 0;
    s->SetFrame(0, 0);
}

// Returns 1 once the name has been handed on and 0 without a skeleton. The loop flag is optional
// and defaults to true. When SetAnimation returns false, the image and track 0 are put back to the
// start.
void F_AnimationSet(RValue& r, CInstance* self, CInstance*, int32_t argc, Args args)
{
    Real(r, 0);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    const bool loop = argc > 1 ? QZGB(args, 1) : true;
    if (!s->SetAnimation(QZGS(args, 0), 0, loop, self)) RestartTrack0(self, s);
    Real(r, 1);
}

// As F_AnimationSet, for a chosen track, and with -1 as the result when there is no skeleton.
void F_AnimationSetExt(RValue& r, CInstance* self, CInstance*, int32_t argc, Args args)
{
    Real(r, -1);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    const int32_t track = QZGI32(args, 1);
    const bool loop = argc > 2 ? QZGB(args, 2) : true;
    // The image index belongs to track 0, so starting an animation on a higher track must leave
    // the instance's image alone.
    if (!s->SetAnimation(QZGS(args, 0), track, loop, self) && track == 0) RestartTrack0(self, s);
    Real(r, 1);
}

// Serves both skeleton_animation_get and skeleton_animation_get_ext. The track argument is read
// when argc shows that one was passed, otherwise track 0 is meant.
void F_AnimationGet(RValue& r, CInstance* self, CInstance*, int32_t argc, Args args)
{
    Text(r, "");
    CSkeletonAnimation* s = Own(self);
    if (s) Text(r, s->GetAnimationName(argc > 0 ? QZGI32(args, 0) : 0));
}

// The result is 1 whenever there is a skeleton. It does not tell whether the two animation names
// were found.
void F_AnimationMix(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    s->SetMix(QZGS(args, 0), QZGS(args, 1), QZGF(args, 2));
    Real(r, 1);
}

// Empties a track at once, or fades it out when the second argument is true, over the time in the
// third (0 if absent). The result is 0 on every path, and a track number out of range does
// nothing.
void F_AnimationClear(RValue& r, CInstance* self, CInstance*, int32_t argc, Args args)
{
    Real(r, 0);
    CSkeletonAnimation* s = Own(self);
    const int32_t track = QZGI32(args, 0);
    if (!s || track < 0 || track >= s->state->tracksCount) return;
    if (argc > 1 && QZGB(args, 1)) {
        const float mix = argc > 2 ? QZGF(args, 2) : 0;
        TrackEntry* e = AnimationState_SetEmptyAnimation(s->state, track, mix);
        // The entry ends when the fade does, so the track is given up then and does not go on
        // playing an empty animation.
        if (e) e->trackEnd = mix;
    } else {
        AnimationState_ClearTrack(s->state, track);
    }
}

// The duration is in seconds, as stored in the skeleton data. It is 0 when there is no skeleton or
// the animation is unknown, so 0 alone does not prove an empty animation.
void F_AnimationGetDuration(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, 0);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    if (const Animation* a = FindAnimation(s, QZGS(args, 0))) Real(r, a->duration);
}

void F_AnimationGetFrames(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, 0);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    // Adding 0.5 before the cut rounds to the nearest frame. At speed 32 an animation of 0.99
    // seconds gives 31.68 + 0.5 = 32.18, so 32 frames, where TrackFrames, which does not round,
    // gives 31.
    if (const Animation* a = FindAnimation(s, QZGS(args, 0)))
        Real(r, std::trunc(std::trunc(static_cast<float>(Speed()) * a->duration + 0.5f)));
}

void F_AnimationGetFrame(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    // The track must be updated from the instance before it is read, or the frame could be one
    // from before the image index last changed.
    s->UpdateFromInstance(self);
    Real(r, s->GetFrame(QZGI32(args, 0)));
}

// The result is 0 whether or not the frame was set.
void F_AnimationSetFrame(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, 0);
    if (CSkeletonAnimation* s = Own(self)) s->SetFrame(QZGI32(args, 0), QZGF(args, 1));
}

// Frames of the track's animation at the game speed (not truncated).
int32_t TrackFrames(const TrackEntry* e)
{
    const float speed = static_cast<float>(GameSpeed_Get());
    // The fraction is cut, so 0.99 seconds at speed 32 give 31 frames. A speed of 0 and a track
    // without an animation both give 0. Callers must test for that, because they divide by the
    // count or use it as a range.
    return e && e->animation && speed != 0 ? static_cast<int32_t>(e->animation->duration / (1 / speed)) : 0;
}

// The position is the whole frame divided by the frame count, held to 0 to 1. It is -1 without a
// skeleton, for an empty track, or for an animation shorter than one frame.
void F_AnimationGetPosition(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSkeletonAnimation* s = Own(self);
    const int32_t track = QZGI32(args, 0);
    if (!s || !Track(s, track)) return;
    s->UpdateFromInstance(self);
    const int32_t F = TrackFrames(Track(s, track));
    if (F == 0) return;
    // Two seconds at speed 32 make 64 frames, so frame 16.8 is cut to 16 and gives 0.25. The clamp
    // covers a frame count cut below the frame reached.
    Real(r, std::fmin(std::fmax(std::trunc(s->GetFrame(track)) / F, 0.0), 1.0));
}

void F_AnimationSetPosition(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, 0);
    CSkeletonAnimation* s = Own(self);
    const int32_t track = QZGI32(args, 0);
    // Track accepts a null animation, so the count can be taken before s is tested. It is then 0
    // and the next line returns.
    const int32_t F = TrackFrames(Track(s, track));
    if (!s || F == 0) return;
    double p = QZGR(args, 1);
    // Only the fraction counts, so positions wrap: 1.25 becomes 0.25, and 1.0 becomes 0, the start
    // and not the end. A negative one counts back from the end: -0.25 becomes 0.75, which is frame
    // 48 of 64.
    if (!std::isnan(p)) p -= std::trunc(p);
    if (p < 0) p += 1;
    int64_t frame = static_cast<int64_t>(F * p);
    if (frame < 0) frame = 0;
    // A tiny negative position such as -1e-20 becomes exactly 1.0 when 1 is added, which would
    // give frame F, one past the last.
    if (frame >= F) frame = F - 1;
    s->SetFrame(track, static_cast<float>(frame));
}

// False also covers a missing skeleton and an empty track, since Track gives null for both.
void F_AnimationIsLooping(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    const TrackEntry* e = Track(Own(self), QZGI32(args, 0));
    Bool(r, e && e->loop);
}

void F_AnimationIsFinished(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Bool(r, false);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    s->UpdateFromInstance(self);
    const TrackEntry* e = Track(s, QZGI32(args, 0));
    // A looping entry does not count as finished however long it has run. For the others the track
    // time is compared with the full length of the animation, and reaching it exactly is enough.
    Bool(r, e && e->animation && !e->loop && e->trackTime >= e->animation->duration);
}

void NotFound(RValue& r)
{
    // The answer for "no frames" is an array holding the single number -1, not an empty array, so
    // a script can read element 0 without checking the length.
    Array_CreateReals(&r, 1, -1.0, nullptr);
}

// Collects the frames at which the named event fires in an animation. Every failure (no skeleton,
// no such animation, no event keys, no matching name) ends in the array made by NotFound, and the
// console warning tells the cases apart.
void F_AnimationGetEventFrames(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    CSkeletonAnimation* s = Own(self);
    const char* animationName = QZGS(args, 0);
    const char* eventName = QZGS(args, 1);
    if (!s) return NotFound(r);
    const Animation* a = FindAnimation(s, animationName);
    if (!a) return NotFound(r);
    if (!a->timelines) {
        g_OutputConsole.Output("WARNING: Animation \"%s\" has no timelines\n", animationName);
        return NotFound(r);
    }
    const EventTimeline* events = nullptr;
    // The search stops at the first event timeline. The cast is valid because the common timeline
    // part is the first member of EventTimeline, and the type tag must be tested before it.
    for (int32_t i = 0; i < a->timelines->size && !events; ++i)
        if (a->timelines->items[i]->timelineType == TIMELINE_EVENT)
            events = reinterpret_cast<const EventTimeline*>(a->timelines->items[i]);
    if (!events) {
        g_OutputConsole.Output("WARNING: Could not find any events in animation \"%s\"\n", animationName);
        return NotFound(r);
    }
    ScriptArray* frames = Array_Create();
    for (int32_t k = 0; k < events->super.frameCount; ++k) {
        const Event* e = events->events[k];
        // Keys without data or a name are passed over, since strcmp must not get a null pointer.
        // The comparison is exact, including case.
        if (!e || !e->data || !e->data->name || strcmp(e->data->name, eventName) != 0) continue;
        RValue v{};
        // The key's time and the speed multiply in single precision.
        RValue_SetReal(&v, static_cast<double>(e->time * static_cast<float>(GameSpeed_Get())));
        // Frames keep their fraction and the order of the keys. At speed 60 a key at 0.5 seconds
        // gives 30.
        frames->Push(&v);
    }
    if (frames->length == 0) {
        g_OutputConsole.Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", eventName,
                               animationName);
    }
    // The new array is handed to the result without a further reference, so r owns it from here
    // and it must not be freed separately.
    r = RValue{};
    r.arr = frames;
    r.kind = RV_ARRAY;
    if (frames->length == 0) {
        // Releases the empty array through r, its owner, before NotFound puts another one there.
        // In the other order the empty array would be lost.
        RValue_Free(&r);
        NotFound(r);
    }
}

// --- Skins, attachments and slots --------------------------------------------------------

void F_SkinSet(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    const RValue* v = &args[0];
    if (RValue_GetKind(v) == RV_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_SKELETON_SKIN) {
        s->SetSkinObject(static_cast<CSkeletonSkin*>(v->obj));
        return;
    }
    s->SetSkin(QZGS(args, 0));
    Real(r, 1);
}

// Gives "" both without a skeleton and when no skin is set.
void F_SkinGet(RValue& r, CInstance* self, CInstance*, int32_t, Args)
{
    CSkeletonAnimation* s = Own(self);
    Text(r, s && s->skeleton->skin ? s->skeleton->skin->name : "");
}

// Builds a skin from an array of names and returns it as an object that F_SkinSet accepts. The
// arguments are checked before the skeleton is, so a wrong type is reported even for an instance
// without one. The result stays undefined on any failure.
void F_SkinCreate(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    RValue_SetUndefined(&r);
    CSkeletonAnimation* s = Own(self);
    const char* name = QZGS(args, 0);
    if (RValue_GetKind(&args[1]) != RV_ARRAY) {
        Error_Raise("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array", RValue_KindName(&args[1]));
        return;
    }
    const ScriptArray* names = args[1].arr;
    std::vector<const char*> list;
    for (int32_t i = 0; i < names->length; ++i) {
        const RValue* e = &names->items[i];
        if (RValue_GetKind(e) != RV_STRING) {
            Error_Raise("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String", i,
                        RValue_KindName(e));
            return;
        }
        // The list holds pointers into the strings of the script's array and not copies, so that
        // array must stay unchanged until CreateSkin has returned. A null string counts as "".
        list.push_back(e->str ? ScriptString_GetText(e->str) : "");
    }
    if (!s) return;
    RValue_SetObject(&r, s->CreateSkin(name, list.data(), static_cast<int32_t>(list.size())));
}

// Shows a sprite in a slot, using the sprite's name as the attachment name. An attachment is made
// from the sprite only when that name is not known yet, so setting the same sprite again reuses
// the first one.
void SetFromSprite(CSkeletonAnimation* s, const char* slot, const CSprite* sprite)
{
    const char* name = sprite->name ? sprite->name : "";
    bool held = s->FindCustomAttachment(name) >= 0;
    const Slot* target = Skeleton_FindSlot(s->skeleton, slot);
    // An attachment of that name in any skin of the skeleton also counts as held, and is then
    // shown in place of the sprite. Skins store attachments by slot, so the search needs the slot
    // and is left out when there is none.
    for (int32_t i = 0; !held && target && i < s->skeletonData->skinsCount; ++i)
        held = Skin_GetAttachment(s->skeletonData->skins[i], target->data->index, name) != nullptr;
    if (!held)
        s->CreateAttachmentFromSprite(name, sprite, 0, static_cast<float>(sprite->originX),
                                      static_cast<float>(sprite->originY), 1, 1, 0, 0xFFFFFFFFu, 1, false);
    s->SetAttachment(slot, name, false);
}

// The second argument chooses the action: a string sets an attachment by name, the number -1
// empties the slot, and anything else is taken as a sprite. With a skeleton the result is 1 even
// when the slot or sprite was not found.
void F_AttachmentSet(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    const char* slot = QZGS(args, 0);
    const uint32_t kind = RValue_GetKind(&args[1]);
    if (kind == RV_STRING) {
        // The -1 has to be caught here, before the last branch would try to look it up as a
        // sprite.
        s->SetAttachment(slot, QZGS(args, 1), false);
    } else if ((kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64) && QZGI64(args, 1) == -1) {
        if (!s->skeleton->skin) {
            g_OutputConsole.Output(
                "Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n", "", slot);
        } else if (Slot* target = Skeleton_FindSlot(s->skeleton, slot); target && target->attachment) {
            Slot_SetAttachment(target, nullptr);
            // The slot was changed directly and not through the animation object, so the change
            // has to be marked by hand.
            s->dirty = true;
        }
    } else if (const CSprite* sprite = SpriteArg(args, 1)) {
        SetFromSprite(s, slot, sprite);
    }
    Real(r, 1);
}

// Gives "" without a skeleton, for an unknown slot and for an empty one, so these cannot be told
// apart by the result.
void F_AttachmentGet(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    CSkeletonAnimation* s = Own(self);
    const Slot* slot = s ? Skeleton_FindSlot(s->skeleton, QZGS(args, 0)) : nullptr;
    Text(r, slot && slot->attachment ? slot->attachment->name : "");
}

// Shared body of the create and replace built-ins. The arguments are the name, sprite, frame, x
// and y origin, x and y scale and rotation, then colour and alpha in the colour forms. The result
// is 1 once the attachment was handed on, otherwise -1.
void AttachmentFromSprite(RValue& r, CInstance* self, Args args, bool colour, bool replace)
{
    Real(r, -1);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    const CSprite* sprite = SpriteArg(args, 1);
    const int32_t frame = QZGI32(args, 2);
    // A negative frame is refused here and not taken as "the current image".
    if (!sprite || frame < 0) return;
    if (sprite->kind != SPRITE_BITMAP) {
        g_OutputConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                               sprite->name ? sprite->name : "");
        return;
    }
    // Arguments 8 and 9 exist only in the ten-argument forms, so they must not be read otherwise.
    // The plain forms use opaque white.
    const uint32_t c = colour ? static_cast<uint32_t>(QZGI32(args, 8)) : 0xFFFFFFFFu;
    const float alpha = colour ? QZGF(args, 9) : 1.0f;
    s->CreateAttachmentFromSprite(QZGS(args, 0), sprite, frame, QZGF(args, 3), QZGF(args, 4), QZGF(args, 5),
                                  QZGF(args, 6), QZGF(args, 7), c, alpha, replace);
    Real(r, 1);
}

void F_AttachmentCreate(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    AttachmentFromSprite(r, self, args, false, false);
}
void F_AttachmentCreateColour(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    AttachmentFromSprite(r, self, args, true, false);
}
void F_AttachmentReplace(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    AttachmentFromSprite(r, self, args, false, true);
}
void F_AttachmentReplaceColour(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    AttachmentFromSprite(r, self, args, true, true);
}

// Works on attachments made at run time. Those that came with the skeleton are not searched, and
// such a name gets the message. The result is undefined in all cases.
void F_AttachmentDestroy(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    RValue_SetUndefined(&r);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    const char* name = QZGS(args, 0);
    const int32_t i = s->FindCustomAttachment(name);
    if (i < 0) {
        g_OutputConsole.Output("skeleton_attachment_destroy: Attempted to destroy non-existant attachment '%s'\n",
                               name);
        return;
    }
    s->DestroyCustomAttachment(i);
}

// Three answers are possible: undefined without a skeleton, otherwise true or false. Only
// attachments made at run time are looked for.
void F_AttachmentExists(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    RValue_SetUndefined(&r);
    if (CSkeletonAnimation* s = Own(self)) Bool(r, s->FindCustomAttachment(QZGS(args, 0)) >= 0);
}

void F_SlotColourSet(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    if (Slot* slot = Skeleton_FindSlot(s->skeleton, QZGS(args, 0))) {
        // The colour has red in its lowest byte and blue in its third. For example 0x0080FF gives
        // red 255/255 = 1, green 128/255 = about 0.502 and blue 0. Bits above the third byte are
        // ignored, as alpha is an argument of its own.
        const uint32_t c = static_cast<uint32_t>(QZGI32(args, 1));
        slot->color.r = (c & 255) / 255.0f;
        slot->color.g = ((c >> 8) & 255) / 255.0f;
        slot->color.b = ((c >> 16) & 255) / 255.0f;
        Color_Clamp(&slot->color);
        slot->color.a = QZGF(args, 2);
        Color_Clamp(&slot->color);
        // Marks the pose as changed, since the slot was written directly. An unknown slot changes
        // nothing, yet the result below is still 1.
        s->dirty = true;
    }
    Real(r, 1);
}

// Clamps first, so the product stays within 0 to 255, then cuts the fraction: 0.5 gives 127.
uint32_t Byte(float c) { return static_cast<uint32_t>(std::fmin(std::fmax(c, 0.0f), 1.0f) * 255); }

void F_SlotColourGet(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    const Slot* slot = Skeleton_FindSlot(s->skeleton, QZGS(args, 0));
    // This is 0xFFFFFFFF, opaque white, so an unknown slot looks like an untinted one. A missing
    // skeleton gives -1 instead.
    if (!slot) return Real(r, 4294967295.0);
    // Puts the bytes back in the order F_SlotColourSet reads, under a fixed top byte of 255. Red
    // 1, green 0.5 and blue 0 give 0xFF007FFF. The slot's real alpha comes from F_SlotAlphaGet.
    Real(r, static_cast<double>(0xFF000000u + Byte(slot->color.b) * 65536 + Byte(slot->color.g) * 256 +
                                Byte(slot->color.r)));
}

void F_SlotAlphaGet(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    const Slot* slot = Skeleton_FindSlot(s->skeleton, QZGS(args, 0));
    // An unknown slot counts as fully opaque, to match the white of F_SlotColourGet.
    Real(r, slot ? slot->color.a : 1);
}

// Returns the id of a new map and keeps no record of it. The id goes into the script's list as a
// plain number, so the script has to destroy the maps as well as the list.
int32_t NewSlotMap(const char* name, const char* bone, const char* attachment)
{
    const DSMapPair pairs[] = {{"name", 0, name}, {"bone", 0, bone}, {"attachment", 0, attachment ? attachment : "(none)"}};
    return DSMap_CreateFromPairs(3, pairs);
}

// Describes the slots as they are now on this instance, with the attachment each one currently
// shows. F_SlotData gives the same three keys from the sprite's skeleton data.
void F_SlotDataInstance(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    // Without an instance this returns quietly, before Own would raise the context error.
    if (!self) return;
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    CDSList* list = ListArg(args, 0);
    if (!list) return;
    for (int32_t i = 0; i < s->skeleton->slotsCount; ++i) {
        const Slot* slot = s->skeleton->slots[i];
        AppendReal(list, NewSlotMap(slot->data->name, slot->bone->data->name,
                                    slot->attachment ? slot->attachment->name : nullptr));
    }
    Real(r, 1);
}

// --- Bones and the collision flag ------------------------------------------------------

void F_BoneDataGet(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    if (CSkeletonAnimation* s = Own(self)) Real(r, s->GetBoneData(QZGS(args, 0), QZGI32(args, 1)) ? 1 : 0);
}

// Changes the setup values of a bone from a map. They sit in the skeleton data and not in the
// instance's pose, so other skeletons built on the same data see the change too. The result is -1
// without a skeleton, 0 without the bone or map, otherwise 1.
void F_BoneDataSet(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    Real(r, 0);
    const Bone* bone = Skeleton_FindBone(s->skeleton, QZGS(args, 0));
    if (!bone) return;
    // Held until the function returns, because the map and its entries are used through plain
    // pointers down to the last key.
    DSLockGuard lock;
    CDSMap* map = DSMap_Get(QZGI32(args, 1));
    if (!map) return;
    BoneData* d = bone->data;
    const std::pair<const char*, float*> keys[] = {{"length", &d->length}, {"x", &d->x},           {"y", &d->y},
                                                   {"angle", &d->rotation}, {"xscale", &d->scaleX}, {"yscale", &d->scaleY}};
    for (const auto& [key, field] : keys) {
        RValue k{};
        RValue_InitString(&k, key);
        // A key missing from the map leaves its field as it was, so a script can pass just the
        // values it wants to change.
        if (const DSMapEntry* e = map->Find(&k)) *field = static_cast<float>(RValue_ToReal(&e->value));
        RValue_Free(&k);
    }
    Real(r, 1);
}

void F_BoneStateGet(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    if (CSkeletonAnimation* s = Own(self)) Real(r, s->GetBoneState(self, QZGS(args, 0), QZGI32(args, 1)) ? 1 : 0);
}

void F_BoneStateSet(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    if (CSkeletonAnimation* s = Own(self)) Real(r, s->SetBoneState(self, QZGS(args, 0), QZGI32(args, 1)) ? 1 : 0);
}

// Only stores the flag on this instance's animation; nothing is drawn here.
void F_CollisionDrawSet(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    if (CSkeletonAnimation* s = Own(self)) {
        s->drawCollision = QZGB(args, 0);
        Real(r, 1);
    }
}

// --- Drawing ------------------------------------------------------------------------------

const char* Name(Args args, int32_t index) { return QZGS(args, index); }

void F_DrawSkeleton(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSprite* sprite = SpriteArg(args, 0);
    CSkeletonAsset* asset = AssetOf(sprite);
    if (!asset) return;
    // The calling instance is passed along only when it is a real instance whose own sprite is the
    // one drawn. When an instance draws some other sprite, its state has no bearing on that
    // skeleton, and null is passed.
    CInstance* i = self && self->m_objectKind == OBJECT_KIND_INSTANCE && self->m_spriteIndex == sprite->index ? self : nullptr;
    SkeletonAsset_DrawSkeleton(asset, Name(args, 1), Name(args, 2), QZGF(args, 3), QZGF(args, 4), QZGF(args, 5),
                               QZGF(args, 6), QZGF(args, 7), QZGF(args, 8), static_cast<uint32_t>(QZGI32(args, 9)),
                               QZGF(args, 10), i, sprite);
}

// Works from the sprite alone. The caller is not passed on, so this can also run outside an
// instance.
void F_DrawSkeletonTime(RValue& r, CInstance*, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSkeletonAsset* asset = AssetOf(SpriteArg(args, 0));
    if (!asset) return;
    SkeletonAsset_DrawSkeletonTime(asset, Name(args, 1), Name(args, 2), QZGF(args, 3), QZGF(args, 4), QZGF(args, 5),
                                   QZGF(args, 6), QZGF(args, 7), QZGF(args, 8),
                                   static_cast<uint32_t>(QZGI32(args, 9)), QZGF(args, 10));
}

void F_DrawSkeletonInstance(RValue& r, CInstance*, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    const int32_t id = QZGI32(args, 0);
    // Negative numbers are not looked up; they go straight to the "could not find" message.
    CInstance* i = id >= 0 ? Instance_FindById(id) : nullptr;
    if (!i) return (void)g_OutputConsole.Output("skeleton_draw_instance: could not find specified instance %d\n", id);
    CSkeletonAnimation* s = i->GetSkeletonInstance();
    if (!s) {
        g_OutputConsole.Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The asset comes from the sprite the instance has now, while the pose comes from its
    // animation object. Both are needed, so an instance whose sprite is no skeleton draws nothing.
    CSkeletonAsset* asset = AssetOf(Sprite_Get(i->m_spriteIndex));
    if (!asset) return;
    SkeletonAsset_DrawSkeletonInstance(asset, *s, Name(args, 1), Name(args, 2), QZGF(args, 3), QZGF(args, 4),
                                       QZGF(args, 5), QZGF(args, 6), QZGF(args, 7), QZGF(args, 8),
                                       static_cast<uint32_t>(QZGI32(args, 9)), QZGF(args, 10));
}

void F_DrawSkeletonCollision(RValue& r, CInstance*, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    CSprite* sprite = SpriteArg(args, 0);
    CSkeletonAsset* asset = AssetOf(sprite);
    QZGI32(args, 8);
    if (!asset) return;
    SkeletonAsset_DrawCollision(asset, Name(args, 1), QZGF(args, 2), QZGF(args, 3), QZGF(args, 4), QZGF(args, 5),
                                QZGF(args, 6), QZGF(args, 7), sprite);
}

// The switch is global and affects skeleton drawing from here on, not just that of the calling
// instance.
void F_EnableBlendModes(RValue& r, CInstance*, CInstance*, int32_t, Args args)
{
    g_SkeletonDraw.blendModesEnabled = QZGB(args, 0);
    Real(r, -1);
}

void F_GetBlendModes(RValue& r, CInstance*, CInstance*, int32_t, Args)
{
    Real(r, g_SkeletonDraw.blendModesEnabled ? 1 : 0);
}

// --- Bounds and hit tests -----------------------------------------------------------------

const SkeletonBounds* FreshBounds(CSkeletonAnimation* s)
{
    // Refreshes the bounds before handing them out, as the pose may have changed since they were
    // last worked out. The result belongs to the animation object, so callers read it at once and
    // do not free it. Its coordinates are relative to the instance's position, which callers add.
    if (!s || !s->rotatedBounds) return nullptr;
    s->UpdateBounds();
    return s->rotatedBounds;
}

void F_GetMinMax(RValue& r, CInstance* self, CInstance*, int32_t, Args)
{
    const SkeletonBounds* b = FreshBounds(Own(self));
    // Without bounding boxes the answer is four zeros, without the instance's position added.
    if (!b || b->count == 0) return Array_CreateReals(&r, 4, 0.0, nullptr, 0.0, nullptr, 0.0, nullptr, 0.0, nullptr);
    // self is valid here, because bounds exist only after Own has accepted it. With the instance
    // at x 100, a minX of -16 is reported as 84.
    const double x = self->m_x, y = self->m_y;
    Array_CreateReals(&r, 4, x + b->minX, nullptr, y + b->minY, nullptr, x + b->maxX, nullptr, y + b->maxY, nullptr);
}

void F_GetNumBounds(RValue& r, CInstance* self, CInstance*, int32_t, Args)
{
    const SkeletonBounds* b = FreshBounds(Own(self));
    Real(r, b ? b->count : 0);
}

void F_GetBounds(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    const SkeletonBounds* b = FreshBounds(Own(self));
    const int32_t index = QZGI32(args, 0);
    // A bad index gives a two-element array, 0 and "", which has the same start as a real answer:
    // no points and no name.
    if (!b || index < 0 || index >= b->count) return Array_CreateValues(&r, 2, 0.0, nullptr, 0.0, "");
    const BoundsPolygon* p = b->polygons[index];
    // The polygon counts single coordinates, two to a point. A count of 8 means 4 points, and the
    // array then has 10 elements: the 4, the name and 8 coordinates.
    const int32_t n = p->count / 2;
    ScriptArray* a = Array_Create();
    RValue v{};
    RValue_SetReal(&v, n);
    a->Push(&v);
    RValue_InitString(&v, b->boundingBoxes[index]->super.super.name);
    a->Push(&v);
    // Only the name owns memory. After this v is reused for numbers, which need no release.
    RValue_Free(&v);
    for (int32_t k = 0; k < n; ++k) {
        RValue_SetReal(&v, p->vertices[2 * k] + self->m_x);
        a->Push(&v);
        RValue_SetReal(&v, p->vertices[2 * k + 1] + self->m_y);
        a->Push(&v);
    }
    r = RValue{};
    r.arr = a;
    r.kind = RV_ARRAY;
}

// Finds the slots under a point and leaves them in the script's list; the result itself stays
// undefined. The list is checked first, so a bad index raises an error before any work is done.
void F_FindSlot(RValue& r, CInstance* self, CInstance*, int32_t, Args args)
{
    RValue_SetUndefined(&r);
    CSkeletonAnimation* s = Own(self);
    if (!s) return;
    if (!ListArg(args, 2)) return;
    const CSprite* sprite = Sprite_Get(self->m_spriteIndex);
    // This also covers a null sprite, so the lines below can use it freely.
    if (!AssetOf(sprite)) return;
    const TrackEntry* e = Track(s, 0);
    // The length of one image in seconds. With speed type 1 the sprite advances one image per game
    // step, so the game speed is used; otherwise the sprite's own speed in images per second
    // counts.
    const float period = sprite->playbackSpeedType == 1 ? 1.0f / static_cast<float>(GameSpeed_Get())
                                                        : 1.0f / sprite->playbackSpeed;
    const float m = e && e->animation ? e->animation->duration / period : 0;
    float f = self->GetImageIndex();
    // Brings the image index into 0 to m. Two seconds at 16 images per second give m = 32, so 35
    // becomes 3. The inner fmod keeps the sign, so for -1 adding m gives 31, and the outer one
    // handles a sum of exactly m.
    if (m > 0 && (f < 0 || f >= m)) f = std::fmod(std::fmod(f, m) + m, m);
    // The point is made relative to the instance, while its scale and angle are passed separately.
    SkeletonAsset_FindSlotsAtPoint(sprite->skeleton, self, f, self->m_xScale, self->m_yScale, self->m_angle,
                                   QZGF(args, 0) - self->m_x, QZGF(args, 1) - self->m_y, QZGI32(args, 2));
}

// --- Sprite-wide lists ----------------------------------------------------------------------

template <class Each>
void NameList(RValue& r, Args args, const char* notSkeleton, Each each)
{
    // The names come back through the list, so the result stays -1. They are added after what the
    // list already holds. A sprite that is no skeleton raises the given text, while one whose
    // skeleton data is missing leaves the list untouched.
    Real(r, -1);
    const CSprite* sprite = SpriteArg(args, 0);
    if (!sprite) return;
    if (sprite->kind != SPRITE_SKELETON) return Error_Raise("%s", notSkeleton);
    CDSList* list = ListArg(args, 1);
    if (!list || !sprite->skeleton || !sprite->skeleton->skeletonData) return;
    each(sprite->skeleton->skeletonData, list);
}

// The names are added in the order of the skeleton data, as they are for the skins, bones and
// slots below.
void F_AnimationList(RValue& r, CInstance*, CInstance*, int32_t, Args args)
{
    NameList(r, args, "skeleton_animation_list: Sprite is not a Skeleton", [](const SkeletonData* d, CDSList* l) {
        for (int32_t i = 0; i < d->animationsCount; ++i) AppendText(l, d->animations[i]->name);
    });
}

void F_SkinList(RValue& r, CInstance*, CInstance*, int32_t, Args args)
{
    NameList(r, args, "skeleton_skin_list: Sprite is not a Skeleton", [](const SkeletonData* d, CDSList* l) {
        for (int32_t i = 0; i < d->skinsCount; ++i) AppendText(l, d->skins[i]->name);
    });
}

void F_BoneList(RValue& r, CInstance*, CInstance*, int32_t, Args args)
{
    NameList(r, args, "skeleton_skin_list: Sprite is not a Skeleton", [](const SkeletonData* d, CDSList* l) {
        for (int32_t i = 0; i < d->bonesCount; ++i) AppendText(l, d->bones[i]->name);
    });
}

void F_SlotList(RValue& r, CInstance*, CInstance*, int32_t, Args args)
{
    NameList(r, args, "skeleton_skin_list: Sprite is not a Skeleton", [](const SkeletonData* d, CDSList* l) {
        for (int32_t i = 0; i < d->slotsCount; ++i) AppendText(l, d->slots[i]->name);
    });
}

// Lists the slots as the skeleton was authored, with the attachment of the setup pose, so no
// instance is needed. Like F_SlotDataInstance it creates one map per slot, which the script has to
// destroy.
void F_SlotData(RValue& r, CInstance*, CInstance*, int32_t, Args args)
{
    Real(r, -1);
    const int32_t index = QZGRefChecked(args, 0, REFKIND_SPRITE, Sprite_Count(), Sprite_Slots(), false, false);
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite || sprite->kind != SPRITE_SKELETON) return Error_Raise("skeleton_slot_map: Sprite is not a Skeleton");
    CDSList* list = ListArg(args, 1);
    if (!list || !sprite->skeleton || !sprite->skeleton->skeletonData) return;
    const SkeletonData* d = sprite->skeleton->skeletonData;
    for (int32_t i = 0; i < d->slotsCount; ++i)
        AppendReal(list, NewSlotMap(d->slots[i]->name, d->slots[i]->boneData->name, d->slots[i]->attachmentName));
    Real(r, 1);
}

// Skeletons that failed while the game loaded are raised once it runs.
void RaiseLoadErrors()
{
    SkeletonLoadErrors& e = g_SkeletonLoadErrors;
    if (e.count == 0) return;
    const int32_t count = e.count;
    const std::string last = e.last;
    // The record is cleared before the raise, so the errors are reported once even if the raise
    // does not come back here. The count and text were copied above for that reason.
    e = SkeletonLoadErrors();
    // No script runs here to catch it: it is reported as unhandled.
    Error_RunUnhandled([&] {
        Error_Raise("Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further errors",
                    count, last.c_str());
    });
}

void RegisterFunctions()
{
    // Pairs a script name with its routine and argument count. Both spellings of colour share one
    // routine. Routines with optional arguments test argc themselves: F_AnimationSet is entered
    // with 1 and reads a loop flag when there are more.
    const std::pair<const char*, std::pair<TRoutine, int32_t>> table[] = {
        {"skeleton_animation_set", {F_AnimationSet, 1}},
        {"skeleton_animation_set_ext", {F_AnimationSetExt, 2}},
        {"skeleton_animation_get", {F_AnimationGet, 0}},
        {"skeleton_animation_get_ext", {F_AnimationGet, 1}},
        {"skeleton_animation_mix", {F_AnimationMix, 3}},
        {"skeleton_animation_clear", {F_AnimationClear, 1}},
        {"skeleton_animation_get_duration", {F_AnimationGetDuration, 1}},
        {"skeleton_animation_get_frames", {F_AnimationGetFrames, 1}},
        {"skeleton_animation_get_frame", {F_AnimationGetFrame, 1}},
        {"skeleton_animation_set_frame", {F_AnimationSetFrame, 2}},
        {"skeleton_animation_get_position", {F_AnimationGetPosition, 1}},
        {"skeleton_animation_set_position", {F_AnimationSetPosition, 2}},
        {"skeleton_animation_is_looping", {F_AnimationIsLooping, 1}},
        {"skeleton_animation_is_finished", {F_AnimationIsFinished, 1}},
        {"skeleton_animation_get_event_frames", {F_AnimationGetEventFrames, 2}},
        {"skeleton_skin_set", {F_SkinSet, 2}},
        {"skeleton_skin_get", {F_SkinGet, 2}},
        {"skeleton_skin_create", {F_SkinCreate, 2}},
        {"skeleton_attachment_set", {F_AttachmentSet, 2}},
        {"skeleton_attachment_get", {F_AttachmentGet, 2}},
        {"skeleton_attachment_create", {F_AttachmentCreate, 8}},
        {"skeleton_attachment_create_colour", {F_AttachmentCreateColour, 10}},
        {"skeleton_attachment_create_color", {F_AttachmentCreateColour, 10}},
        {"skeleton_attachment_replace", {F_AttachmentReplace, 8}},
        {"skeleton_attachment_replace_colour", {F_AttachmentReplaceColour, 10}},
        {"skeleton_attachment_replace_color", {F_AttachmentReplaceColour, 10}},
        {"skeleton_attachment_destroy", {F_AttachmentDestroy, 1}},
        {"skeleton_attachment_exists", {F_AttachmentExists, 1}},
        {"skeleton_slot_colour_set", {F_SlotColourSet, 3}},
        {"skeleton_slot_color_set", {F_SlotColourSet, 3}},
        {"skeleton_slot_colour_get", {F_SlotColourGet, 1}},
        {"skeleton_slot_color_get", {F_SlotColourGet, 1}},
        {"skeleton_slot_alpha_get", {F_SlotAlphaGet, 1}},
        {"skeleton_slot_data_instance", {F_SlotDataInstance, 1}},
        {"skeleton_bone_data_get", {F_BoneDataGet, 2}},
        {"skeleton_bone_data_set", {F_BoneDataSet, 2}},
        {"skeleton_bone_state_get", {F_BoneStateGet, 2}},
        {"skeleton_bone_state_set", {F_BoneStateSet, 2}},
        {"skeleton_collision_draw_set", {F_CollisionDrawSet, 1}},
        {"draw_skeleton", {F_DrawSkeleton, 11}},
        {"draw_skeleton_time", {F_DrawSkeletonTime, 11}},
        {"draw_skeleton_instance", {F_DrawSkeletonInstance, 4}},
        {"draw_skeleton_collision", {F_DrawSkeletonCollision, 9}},
        {"draw_enable_skeleton_blendmodes", {F_EnableBlendModes, 1}},
        {"draw_get_enable_skeleton_blendmodes", {F_GetBlendModes, 0}},
        {"skeleton_get_minmax", {F_GetMinMax, 0}},
        {"skeleton_get_num_bounds", {F_GetNumBounds, 0}},
        {"skeleton_get_bounds", {F_GetBounds, 1}},
        {"skeleton_find_slot", {F_FindSlot, 3}},
        {"skeleton_animation_list", {F_AnimationList, 2}},
        {"skeleton_skin_list", {F_SkinList, 2}},
        {"skeleton_bone_list", {F_BoneList, 2}},
        {"skeleton_slot_list", {F_SlotList, 2}},
        {"skeleton_slot_data", {F_SlotData, 2}},
    };
    for (const auto& [name, entry] : table) Function_Add(name, entry.first, entry.second);
}

}  // namespace

// Only sets up the two hooks. It has to run before the built-ins are registered and before the
// load step ends, or the functions stay unknown and failed skeletons are not raised.
void SkeletonBuiltins_Install()
{
    Program_Steps().afterLoad = RaiseLoadErrors;
    Builtins_AddRegistrar(BUILTINS_GRAPHIC, RegisterFunctions);
}
