/*
 * Builds the struct that sprite_get_info hands to a script to describe one sprite. A call looks up
 * the sprite, creates the struct directly in the result and then fills it in stages: common
 * members, those of the sprite's kind, the nine-slice and finally the sequence members. Member
 * names are resolved to variable ids on first use, and later calls share that table. Skeleton and
 * sequence details come through a set of hooks filled in elsewhere; without them the sprite's own
 * values or undefined members are used, or the members are left out.
 */
#include "draw/SpriteInfo.h"

#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "draw/NineSlice.h"
#include "draw/Sprite.h"
#include "gfx/TextureTable.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

#include <array>

namespace {

// Member names, resolved to variable ids once.
enum Member : int32_t {
    // The order must match kNames below entry for entry, with M_COUNT last. M_XOFFSET is the
    // sprite's origin, while M_X_OFFSET is the offset stored in a frame's entry.
    M_WIDTH, M_HEIGHT, M_XOFFSET, M_YOFFSET, M_TRANSPARENT, M_SMOOTH, M_PRELOAD, M_TYPE,
    M_BBOX_LEFT, M_BBOX_TOP, M_BBOX_RIGHT, M_BBOX_BOTTOM, M_NAME, M_NUM_SUBIMAGES, M_FRAME_SPEED, M_FRAME_TYPE,
    M_USE_MASK, M_ROTATED_BOUNDS, M_NUM_MASKS, M_FRAMES, M_NINESLICE, M_MESSAGES, M_FRAME_INFO,
    M_X, M_Y, M_W, M_H, M_X_OFFSET, M_Y_OFFSET, M_CROP_WIDTH, M_CROP_HEIGHT, M_ORIGINAL_WIDTH,
    M_ORIGINAL_HEIGHT, M_TEXTURE, M_COUNT
};
// The array size is fixed by M_COUNT, so a name too many fails to compile, but one too few leaves
// a null pointer at the end.
constexpr const char* kNames[M_COUNT] = {
    "width", "height", "xoffset", "yoffset", "transparent", "smooth", "preload", "type",
    "bbox_left", "bbox_top", "bbox_right", "bbox_bottom", "name", "num_subimages", "frame_speed", "frame_type",
    "use_mask", "rotated_bounds", "num_masks", "frames", "nineslice", "messages", "frame_info",
    "x", "y", "w", "h", "x_offset", "y_offset", "crop_width", "crop_height", "original_width",
    "original_height", "texture"};

const std::array<int32_t, M_COUNT>& Ids()
{
    // Filled on the first call instead of at program start, so the ids are only requested once a
    // script asks for sprite info.
    static const std::array<int32_t, M_COUNT> ids = [] {
        std::array<int32_t, M_COUNT> a{};
        for (int32_t i = 0; i < M_COUNT; ++i) a[static_cast<size_t>(i)] = Variable_GetOrCreateId(kNames[i]);
        return a;
    }();
    return ids;
}

int32_t Id(Member m) { return Ids()[static_cast<size_t>(m)]; }

// Makes an empty struct and stores it in `out`, overwriting whatever was there without freeing it.
// The returned pointer is for adding members.
CScriptObject* NewStruct(RValue* out)
{
    CScriptObject* s = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(s);
    *out = RValue{};
    RValue_SetObject(out, s);
    return s;
}

// Writes the member explicitly, so that a script finds it present with the value undefined.
void AddUndefined(CScriptObject* s, Member m)
{
    RValue undefined{};
    undefined.kind = RV_UNDEFINED;
    s->AddRValueAt(Id(m), &undefined);
}

// Stores the value and drops the local reference to it.
void AddValue(CScriptObject* s, Member m, RValue* value)
{
    s->AddRValueAt(Id(m), value);
    RValue_Free(value);
}

bool HasFirstEntry(const CSprite& s) { return !s.tpes.empty() && s.tpes[0]; }

int32_t SubimageCount(const CSprite& s)
{
    // A bitmap sprite whose first entry is missing reports 0 frames whatever its frameCount says.
    // Both num_subimages and the frames member follow this count, so they agree.
    if (s.kind == SPRITE_BITMAP && !HasFirstEntry(s)) return 0;
    return s.frameCount;
}

void AddCommon(CScriptObject* info, const CSprite& s)
{
    const std::pair<Member, double> before[] = {
        {M_WIDTH, s.width}, {M_HEIGHT, s.height}, {M_XOFFSET, s.originX}, {M_YOFFSET, s.originY}};
    for (const auto& [m, v] : before) info->AddRealAt(Id(m), v);
    info->AddBoolAt(Id(M_TRANSPARENT), s.transparent);
    info->AddBoolAt(Id(M_SMOOTH), s.smooth);
    info->AddBoolAt(Id(M_PRELOAD), s.preload);
    const std::pair<Member, double> box[] = {{M_TYPE, s.kind},           {M_BBOX_LEFT, s.bboxLeft},
                                             {M_BBOX_TOP, s.bboxTop},     {M_BBOX_RIGHT, s.bboxRight},
                                             {M_BBOX_BOTTOM, s.bboxBottom}};
    for (const auto& [m, v] : box) info->AddRealAt(Id(m), v);
    info->AddStringAt(Id(M_NAME), s.name ? s.name : "");
    info->AddRealAt(Id(M_NUM_SUBIMAGES), SubimageCount(s));
    float speed = s.playbackSpeed;
    int32_t type = s.playbackSpeedType;
    const SpriteInfoHooks& hooks = Sprite_InfoHooks();
    // A sprite with a sequence may have its speed and type replaced by the hook. Without a
    // sequence or a hook, the sprite's own playback values are reported.
    if (s.sequence && hooks.sequenceSpeed) hooks.sequenceSpeed(s, &speed, &type);
    info->AddRealAt(Id(M_FRAME_SPEED), speed);
    info->AddRealAt(Id(M_FRAME_TYPE), type);
    // The two flags come from one field, so at most one of them is true, and both are false for
    // any other collision kind.
    info->AddBoolAt(Id(M_USE_MASK), s.collisionKind == 1);
    info->AddBoolAt(Id(M_ROTATED_BOUNDS), s.collisionKind == 2);
    // Once masks have been built, their real number is given; until then it is the count stored
    // with the sprite.
    info->AddRealAt(Id(M_NUM_MASKS), s.masksBuilt ? static_cast<double>(s.builtMasks.size()) : s.storedMaskCount);
}

// Copies one page entry into a struct of its own. The int16 fields widen to numbers, and a texture
// of -1 means the entry has no page.
void FrameStruct(const TPE& e, RValue* out)
{
    CScriptObject* f = NewStruct(out);
    const std::pair<Member, int16_t> fields[] = {
        {M_X, e.x},        {M_Y, e.y},      {M_W, e.w},           {M_H, e.h},           {M_X_OFFSET, e.xOffset},
        {M_Y_OFFSET, e.yOffset}, {M_CROP_WIDTH, e.cropWidth}, {M_CROP_HEIGHT, e.cropHeight},
        {M_ORIGINAL_WIDTH, e.untrimmedWidth}, {M_ORIGINAL_HEIGHT, e.untrimmedHeight}, {M_TEXTURE, e.texturePage}};
    for (const auto& [m, v] : fields) f->AddRealAt(Id(m), v);
}

void AddFrames(CScriptObject* info, const CSprite& s)
{
    const int32_t count = SubimageCount(s);
    // With no frames, the member is the number 0 and not an empty array, so scripts must check
    // before indexing it.
    if (count <= 0) return (void)info->AddRealAt(Id(M_FRAMES), 0);
    ScriptArray* frames = Array_Create();
    for (int32_t i = 0; i < count; ++i) {
        // A frame without an entry is pushed as undefined, not skipped, so an array index is also
        // the frame number. With 3 frames and the second entry missing, the array still has 3
        // elements.
        const TPE* e = static_cast<size_t>(i) < s.tpes.size() ? s.tpes[static_cast<size_t>(i)] : nullptr;
        RValue frame{};
        if (e) FrameStruct(*e, &frame);
        else frame.kind = RV_UNDEFINED;  // a frame whose entry is missing
        frames->Push(&frame);
        RValue_Free(&frame);
    }
    // Wraps the raw array in a value so that AddValue can store it and then drop the local
    // reference.
    RValue value{};
    value.arr = frames;
    value.kind = RV_ARRAY;
    AddValue(info, M_FRAMES, &value);
}

// Vector sprites have no members of their own kind.
void AddKindMembers(CScriptObject* info, const CSprite& s)
{
    if (s.kind == SPRITE_BITMAP) return AddFrames(info, s);
    const SpriteInfoHooks& hooks = Sprite_InfoHooks();
    if (s.kind == SPRITE_SKELETON && hooks.addSkeletonMembers) hooks.addSkeletonMembers(info, s);
}

void AddSequenceMembers(CScriptObject* info, const CSprite& s)
{
    const SpriteInfoHooks& hooks = Sprite_InfoHooks();
    // The hook takes over both members at once. Otherwise both are added as undefined, so that
    // frame_info and messages exist on sprites without a sequence too.
    if (s.sequence && hooks.addSequenceMembers) return hooks.addSequenceMembers(info, s);
    AddUndefined(info, M_FRAME_INFO);
    AddUndefined(info, M_MESSAGES);
}

void F_SpriteGetInfo(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CSprite* s = Sprite_Get(QZGRefChecked(args, 0, REFKIND_SPRITE, Sprite_Count(), Sprite_Slots(), false, false));
    // An unknown sprite leaves the result as the caller set it.
    if (!s) return;
    // The old result has to be released first, because NewStruct overwrites the value without
    // freeing it.
    RValue_Free(&result);
    CScriptObject* info = NewStruct(&result);
    AddCommon(info, *s);
    AddKindMembers(info, *s);
    if (s->nineSlice) {
        info->AddObject(kNames[M_NINESLICE], s->nineSlice, 0);
    } else {
        AddUndefined(info, M_NINESLICE);
    }
    AddSequenceMembers(info, *s);
}

}  // namespace

SpriteInfoHooks& Sprite_InfoHooks()
{
    // Being local to the function, the table is created on first use, and every caller gets the
    // same one to read or fill.
    static SpriteInfoHooks hooks;
    return hooks;
}

void Draw_RegisterSpriteInfoFunctions() { Function_Add("sprite_get_info", F_SpriteGetInfo, 1); }
