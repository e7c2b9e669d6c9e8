// The sprite resource built-ins: existence, name and size queries, origin
// and playback settings, the box and collision-mask settings, the
// cache-size built-ins that do nothing, and the convex hull. Each checks
// its arguments, finds the sprite in the table and reads or changes it.
#include "draw/DrawBuiltins.h"
#include "draw/NineSlice.h"
#include "draw/Sprite.h"
#include "draw/SpriteHull.h"
#include "draw/SpriteTableInternal.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <utility>

namespace {

// Sets payload, kind and flags directly and releases nothing the value held, so it belongs on a
// value that owns nothing yet: a result not filled so far or a fresh local.
void Real(RValue& r, double d)
{
    r.kind = RV_NUMBER;
    r.flags = 0;
    r.real = d;
}

// An invalid index raises (and gives null while errors are quiet).
CSprite* Strict(RValue* args, int32_t n)
{
    return Sprite_Get(QZGRefChecked(args, n, REFKIND_SPRITE, Sprite_Count(), Sprite_Slots(), false, false));
}

// Goes through the plain reference getter, which is given no table size, so callers must treat
// null as a missing sprite. It reads argument 0 only.
CSprite* Lenient(RValue* args) { return Sprite_Get(QZGRef(args, 0, REFKIND_SPRITE, true)); }

// Strict, and a missing sprite is also named on the console.
CSprite* StrictNamed(RValue* args)
{
    // The index is kept apart from the lookup so that the console line can still name it when
    // Sprite_Get finds nothing.
    const int32_t index = QZGRefChecked(args, 0, REFKIND_SPRITE, Sprite_Count(), Sprite_Slots(), false, false);
    CSprite* s = Sprite_Get(index);
    if (!s) g_DebugConsole.Output("Sprite id %d not found\n", index);
    return s;
}

}  // namespace

// Instances whose mask (or sprite, without a mask) is this sprite get their
// boxes recomputed before next use.
void Sprite_RefreshInstanceBBoxes(int32_t index)
{
    // Instances are reached through the current room, so without one there is nothing to mark.
    const CRoom* room = g_World.room;
    if (!room) return;
    // Deactivated instances sit in a list of their own and are marked too, or they would come back
    // with a box computed from the old sprite settings.
    for (CInstance* head : {room->activeHead, room->deactivatedHead}) {
        for (CInstance* i = head; i;) {
            CInstance* next = i->m_nextInRoom;
            // A mask replaces the sprite for collisions. An instance with mask 7 and sprite 3 is
            // marked when index is 7 but not when it is 3; with mask -1 it is marked for 3.
            if ((i->m_maskIndex >= 0 ? i->m_maskIndex : i->m_spriteIndex) == index) i->MarkBoxStale();
            i = next;
        }
    }
}

namespace {

// Answers 0 or 1 for any kind of argument it can tell apart. The 0 is written first, so each early
// return below already carries its answer.
void F_SpriteExists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Real(result, 0);
    const uint32_t kind = RValue_GetKind(&args[0]);
    if (kind == RV_UNDEFINED || kind == RV_OBJECT) return;
    // A reference packs a kind code beside its index. Without this test a reference to some other
    // kind of asset at index 3 would answer 1 whenever sprite 3 exists.
    if (kind == RV_REF && RefKind_CodeOf(args[0].i64) != REFKIND_SPRITE) return;
    const int32_t index = kind == RV_REF ? RefKind_IndexOf(args[0].i64) : QZGI32(args, 0);
    Real(result, Sprite_Get(index) ? 1 : 0);
}

void F_SpriteGetName(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_InitString(&result, Sprite_GetName(QZGRef(args, 0, REFKIND_SPRITE, true)));
}

// The field reader is a template argument, so each use becomes a separate function with the plain
// signature that Function_Add takes. A missing sprite answers -1.
template <double (*Field)(const CSprite&)>
void F_LenientField(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CSprite* s = Lenient(args);
    Real(result, s ? Field(*s) : -1);
}

// Same shape as F_LenientField, but the index goes through the checked getter, so a bad one
// raises. The -1 is left for the case where the lookup gives null and execution carries on.
template <double (*Field)(const CSprite&)>
void F_StrictField(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CSprite* s = Strict(args, 0);
    Real(result, s ? Field(*s) : -1);
}

// A skeleton's count is asked of the table by the sprite's own index, so that index must be set
// correctly; other kinds use the stored field.
double FrameCount(const CSprite& s) { return s.kind == SPRITE_SKELETON ? Sprite_GetFrameCount(s.index) : s.frameCount; }
double Width(const CSprite& s) { return s.width; }
double Height(const CSprite& s) { return s.height; }
double OriginX(const CSprite& s) { return s.originX; }
double OriginY(const CSprite& s) { return s.originY; }
double BBoxMode(const CSprite& s) { return s.bboxMode; }
double BBoxLeft(const CSprite& s) { return s.bboxLeft; }
double BBoxRight(const CSprite& s) { return s.bboxRight; }
double BBoxTop(const CSprite& s) { return s.bboxTop; }
double BBoxBottom(const CSprite& s) { return s.bboxBottom; }

// Both origin fields are set before the cull radius is recomputed, and the instances are marked
// last, so nothing is derived from a half-changed origin.
void F_SpriteSetOffset(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* s = Strict(args, 0);
    if (!s) return;
    s->originX = QZGI32(args, 1);
    s->originY = QZGI32(args, 2);
    s->ComputeCullRadius();
    Sprite_RefreshInstanceBBoxes(s->index);
}

// The script's value for colliding by the skeleton's shapes. It is an argument value only:
// SkeletalCollisionMask stores it in the sprite as collisionKind 3.
constexpr int32_t kSkeletalShapes = 4;

void F_SpriteSetBBoxMode(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* s = Strict(args, 0);
    const int32_t mode = QZGI32(args, 1);
    if (!s) return;
    // Mode 0 is refused before anything changes, so the skeleton keeps its present mode and box.
    if (s->kind == SPRITE_SKELETON && mode == 0) {
        Error_Raise("sprite_set_bbox_mode: bboxmode_automatic cannot be set on Spine sprites (except via the IDE)");
        return;
    }
    // The cast turns a negative mode into a huge number (-1 becomes 4294967295), so one comparison
    // admits just 0, 1 and 2. Any other mode is ignored without an error, and an unchanged mode
    // skips the recomputation.
    if (static_cast<uint32_t>(mode) <= 2 && mode != s->bboxMode) {
        s->bboxMode = mode;
        s->ComputeBoundingBox();
    }
    Sprite_RefreshInstanceBBoxes(s->index);
}

// The four edges go to the sprite in argument order, and the instances are marked afterwards so
// that they recompute from the new box.
void F_SpriteSetBBox(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* s = Strict(args, 0);
    if (!s) return;
    s->SetBBox(QZGF(args, 1), QZGF(args, 2), QZGF(args, 3), QZGF(args, 4));
    Sprite_RefreshInstanceBBoxes(s->index);
}

// A skeletal sprite collides by its box or by its skeleton's shapes.
bool SkeletalCollisionMask(CSprite* s, int32_t mode, const float box[4], int32_t kind)
{
    // Mode and kind are both checked before the sprite is touched, so a refused call leaves it as
    // it was. The false return also makes the caller skip marking instances.
    if (mode != 1 && mode != 2) {
        Error_Raise("sprite_collision_mask: bboxmode must be bboxmode_fullimage or bboxmode_manual for Spine sprites");
        return false;
    }
    if (kind != 1 && kind != kSkeletalShapes) {
        Error_Raise("sprite_collision_mask: kind must be bboxkind_rectangular or bboxkind_spine for Spine sprites");
        return false;
    }
    // The mode must be in place before the box is applied below, since the bounding box is
    // computed under the sprite's current mode.
    if (mode != s->bboxMode) {
        s->bboxMode = mode;
        s->ComputeBoundingBox();
    }
    s->SetBBox(box[0], box[1], box[2], box[3]);
    s->ComputeBoundingBox();
    // The script's numbering differs from the stored one: kind 1 becomes 0, and kind 4, the only
    // other value to get this far, becomes 3.
    s->collisionKind = kind == 1 ? 0 : 3;
    return true;
}

// Reads the nine arguments, puts the box in order, then branches on the sprite's kind. Each
// refusal returns before the last line, so instances are marked only after a change went through.
void F_SpriteCollisionMask(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* s = Strict(args, 0);
    const int32_t separate = QZGI32(args, 1), mode = QZGI32(args, 2);
    float box[4] = {QZGF(args, 3), QZGF(args, 4), QZGF(args, 5), QZGF(args, 6)};
    // The corners may come in either order. A box given as 40, 50, 10, 20 has its vertical pair
    // swapped here and its horizontal pair on the next line, giving 10, 20, 40, 50.
    if (box[3] < box[1]) std::swap(box[1], box[3]);
    if (box[0] > box[2]) std::swap(box[0], box[2]);
    const int32_t kind = QZGI32(args, 7), tolerance = QZGI32(args, 8);
    // A sprite without frames is left alone, with no error.
    if (!s || s->frameCount <= 0) return;
    if (s->kind == SPRITE_BITMAP) {
        if (kind == kSkeletalShapes) {
            Error_Raise("sprite_collision_mask: kind cannot be bboxkind_spine for bitmap sprites");
            return;
        }
        // Kind 1 is stored as 0 and every other kind as 1, while the script's own number is still
        // handed on below to build the mask.
        s->collisionKind = kind == 1 ? 0 : 1;
        // The tolerance is moved into the top byte, where a 32-bit pixel carries its alpha: 16
        // becomes 0x10000000. It is made unsigned before the shift, and only its low eight bits
        // survive.
        s->SetCollisionMask(separate > 0, mode, box[0], box[1], box[2], box[3], kind,
                            static_cast<uint32_t>(tolerance) << 24);
    } else if (s->kind == SPRITE_SKELETON) {
        if (!SkeletalCollisionMask(s, mode, box, kind)) return;
    } else {
        Error_Raise("sprite_collision_mask: not supported for this sprite type");
        return;
    }
    Sprite_RefreshInstanceBBoxes(s->index);
}

// The answer is 0 for any sprite. The lookup's result is dropped, and it is made only so that a
// bad index raises.
void F_SpriteGetTpe(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Strict(args, 0);
    if (RValue_GetKind(&args[1]) != RV_NUMBER) Error_Raise("%s argument %d should be a Real!", QZG_CurrentName(), 1);
    Real(result, 0);
}

// Serves three built-ins with different argument counts, which it can do because it reads no
// argument.
void F_CacheSize(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { Real(result, 0); }

// Sprites hold their own playback settings until sequences carry them.
void F_SpriteSetSpeed(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* s = StrictNamed(args);
    if (!s) return;
    s->playbackSpeed = QZGF(args, 1);
    s->playbackSpeedType = QZGI32(args, 2);
}

// The third variant of the field getters: strict like F_StrictField, with the console line of
// StrictNamed added for a missing sprite.
template <double (*Field)(const CSprite&)>
void F_NamedField(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CSprite* s = StrictNamed(args);
    Real(result, s ? Field(*s) : -1);
}

double SpeedType(const CSprite& s) { return s.playbackSpeedType; }
double Speed(const CSprite& s) { return s.playbackSpeed; }

// A missing or undefined optional argument takes its default.
int32_t Optional(int32_t argc, RValue* args, int32_t n, int32_t fallback)
{
    // The count is compared first, so an argument the script didn't pass is never read.
    return n < argc && RValue_GetKind(&args[n]) != RV_UNDEFINED ? QZGI32(args, n) : fallback;
}

// Gives an empty list when the sprite is missing, the frame is out of range or the frame has no
// bitmap. The limit defaults to -1 and the frame to 0.
std::vector<float> Hull(int32_t argc, RValue* args)
{
    CSprite* s = Sprite_Get(QZGRef(args, 0, REFKIND_SPRITE, false));
    const int32_t maximum = Optional(argc, args, 1, -1);
    const int32_t frame = Optional(argc, args, 2, 0);
    if (!s) return {};
    // Frame bitmaps are made on first need and stay with the sprite, so a later call finds them
    // ready.
    if (s->frameBitmaps.empty()) s->GenerateFrameBitmaps();
    // The negative test must come before the cast, which would turn -1 into a huge index. The
    // pointer is tested last, once the index is known to be in range.
    if (frame < 0 || static_cast<size_t>(frame) >= s->frameBitmaps.size() || !s->frameBitmaps[static_cast<size_t>(frame)])
        return {};
    return Sprite_ConvexHull(*s->frameBitmaps[static_cast<size_t>(frame)], s->bboxLeft, s->bboxTop, s->bboxRight,
                             s->bboxBottom, maximum);
}

void F_SpriteGetConvexHull(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The function is registered with -1 for its argument count, so it has to check the count
    // itself before it reads argument 0.
    if (argc < 1 || argc > 3) {
        Error_Raise("sprite_get_convex_hull takes 1,2 or 3 parameters, called with %d\n", argc);
        return;
    }
    const std::vector<float> hull = Hull(argc, args);
    // The array is created even for an empty hull, so a script gets an array of length 0 and not a
    // special value.
    ScriptArray* array = Array_Create();
    for (float v : hull) {
        RValue r;
        // A fresh value has its kind and flags set here before it is pushed; the hull's floats go
        // in one after another, without nesting.
        Real(r, v);
        array->Push(&r);
    }
    result.arr = array;
    result.flags = 0;
    result.kind = RV_ARRAY;
}

// --- Nine-slices --------------------------------------------------------------------------

void ObjectResult(RValue& result, CScriptObject* object)
{
    // Callers may have put a default such as -1 in the result already, so it is reset before the
    // object goes in.
    result = RValue{};
    RValue_SetObject(&result, object);
}

// Gives the sprite's own nine-slice and not a copy, so a script that changes the returned object
// changes the sprite.
void F_SpriteGetNineSlice(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Real(result, -1);
    if (argc != 1) return Error_Raise("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    CSprite* s = StrictNamed(args);
    if (!s) return;
    // The first query creates and attaches one, which also sets up the rooted wrapper; a second
    // query returns the same object.
    if (!s->nineSlice) s->SetNineSlice(new CNineSlice());
    ObjectResult(result, s->nineSlice);
}

// The order matters: the object pointer is meaningful only for RV_OBJECT, and its kind can be read
// only when it isn't null. F_SpriteSetNineSlice relies on this test for its downcast.
bool IsNineSlice(const RValue& v)
{
    return RValue_GetKind(&v) == RV_OBJECT && v.obj && v.obj->m_objectKind == OBJECT_KIND_NINESLICE;
}

void F_SpriteSetNineSlice(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Real(result, -1);
    if (argc != 2)
        return Error_Raise("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
    CSprite* s = StrictNamed(args);
    if (!s) return;
    // The pointer is stored without a copy, so one nine-slice may be given to several sprites, and
    // a change to it then shows in all of them. Each sprite keeps it alive through a wrapper of
    // its own.
    if (IsNineSlice(args[1])) return s->SetNineSlice(static_cast<CNineSlice*>(args[1].obj));
    // Only -1 detaches. Objects are ruled out first, so that one of the wrong kind reaches the
    // message below and isn't read as a number.
    if (RValue_GetKind(&args[1]) != RV_OBJECT && QZGI32(args, 1) == -1) return s->SetNineSlice(nullptr);
    g_OutputConsole.Output("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
}

// The new object belongs to no sprite, and no root is added for it until sprite_set_nineslice
// attaches it.
void F_SpriteNineSliceCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    ObjectResult(result, new CNineSlice());
}

}  // namespace

// The number is the argument count a script must pass; -1 marks the functions that test argc
// themselves. The frame count and width use the lenient lookup, while the other size, origin and
// box queries are strict.
void Draw_RegisterSpriteResourceFunctions()
{
    Function_Add("sprite_exists", F_SpriteExists, 1);
    Function_Add("sprite_get_name", F_SpriteGetName, 1);
    Function_Add("sprite_get_number", F_LenientField<FrameCount>, 1);
    Function_Add("sprite_get_width", F_LenientField<Width>, 1);
    Function_Add("sprite_get_height", F_StrictField<Height>, 1);
    Function_Add("sprite_get_xoffset", F_StrictField<OriginX>, 1);
    Function_Add("sprite_get_yoffset", F_StrictField<OriginY>, 1);
    Function_Add("sprite_get_bbox_mode", F_StrictField<BBoxMode>, 1);
    Function_Add("sprite_get_bbox_left", F_StrictField<BBoxLeft>, 1);
    Function_Add("sprite_get_bbox_right", F_StrictField<BBoxRight>, 1);
    Function_Add("sprite_get_bbox_top", F_StrictField<BBoxTop>, 1);
    Function_Add("sprite_get_bbox_bottom", F_StrictField<BBoxBottom>, 1);
    Function_Add("sprite_collision_mask", F_SpriteCollisionMask, 9);
    Function_Add("sprite_set_offset", F_SpriteSetOffset, 3);
    Function_Add("sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2);
    Function_Add("sprite_set_bbox", F_SpriteSetBBox, 5);
    Function_Add("sprite_get_tpe", F_SpriteGetTpe, 2);
    Function_Add("sprite_set_cache_size", F_CacheSize, 2);
    Function_Add("sprite_set_cache_size_ext", F_CacheSize, 3);
    Function_Add("font_set_cache_size", F_CacheSize, 2);
    Function_Add("sprite_set_speed", F_SpriteSetSpeed, 3);
    Function_Add("sprite_get_speed_type", F_NamedField<SpeedType>, 1);
    Function_Add("sprite_get_speed", F_NamedField<Speed>, 1);
    Function_Add("sprite_get_convex_hull", F_SpriteGetConvexHull, -1);
    Function_Add("sprite_get_nineslice", F_SpriteGetNineSlice, -1);
    Function_Add("sprite_set_nineslice", F_SpriteSetNineSlice, -1);
    Function_Add("sprite_nineslice_create", F_SpriteNineSliceCreate, 0);
}
