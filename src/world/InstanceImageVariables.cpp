// An instance's image, box and collision variables, and the instance
// operations they call: the image index and count and the plain-drawing
// flag (the boxes are in InstanceGeometry.cpp).
#include "world/InstanceVariables.h"

#include "core/Error.h"
#include "vm/ArgGetters.h"
#include "vm/BuiltinVariables.h"
#include "vm/RefKind.h"
#include "world/CollisionSpaces.h"
#include "world/Instance.h"
#include "world/InstanceSkeleton.h"
#include "world/InstanceSpriteHooks.h"

#include <cmath>

using namespace world_vars;

namespace {

// The one record of sprite callbacks for the program. The look-ups here test a callback for null
// before calling it, so an unfilled record reads as "no sprite has a shape" instead of crashing.
InstanceSpriteHooks g_spriteHooks;

}  // namespace

// Hands out the record itself, not a copy, so callbacks stored through this reference take effect
// at the next shape look-up.
InstanceSpriteHooks& Instance_SpriteHooks() { return g_spriteHooks; }

// False for a negative index, an unfilled callback or a sprite the callback turns down; callers
// then use their own fallback and leave `out` unread.
bool Instance_SpriteShape(int32_t sprite, SpriteShape* out)
{
    return sprite >= 0 && g_spriteHooks.shape && g_spriteHooks.shape(sprite, out);
}

// Recomputed from all five fields, so it must run after a setter stores one of them. The
// comparisons are exact: an angle of 360 draws the same as 0 but does not count as plain, nor does
// a blend with bits above the low 24.
void CInstance::UpdateSimpleDrawFlag()
{
    const bool plain = m_xScale == 1.0f && m_yScale == 1.0f && m_angle == 0.0f && m_blend == 0xFFFFFF && m_alpha == 1.0f;
    SetBit(this, INSTANCE_SIMPLE_DRAW, plain);
}

// Skeletal sprites rescale the index (and the skeleton's frame) when their
// animation's frame count changes.
float CInstance::GetImageIndex()
{
    if (m_objectKind != OBJECT_KIND_INSTANCE) return 0;
    if (!CheckSkeleton()) return m_imageIndex;
    // A count of 0 leaves both the index and the cached count alone, so the next usable count is
    // still measured against the last good one.
    const float count = GetImageCount();
    if (count > 0) {
        // The cache is -1 after CopyFrom, and then the first read only records the count. Later,
        // index 6 with a cached count of 12 and a new count of 24 gives factor 2 and index 12, the
        // same relative place in the animation.
        if (m_imageCountCache > 0 && m_imageCountCache != count) {
            const float factor = count / m_imageCountCache;
            m_imageIndex *= factor;
            // The skeleton gets the same factor, so its frame stays in step with the instance's
            // index.
            if (const auto scale = Instance_SkeletonHooks().scaleFrame) scale(m_skeleton, factor);
        }
        // Stored after the rescale, so a second read at the same count does not scale the index
        // again.
        m_imageCountCache = count;
    }
    return m_imageIndex;
}

// Only sprites of kind 2 take their count from the skeleton. The 0 returned without a shape,
// skeleton or callback also tells GetImageIndex not to rescale.
float CInstance::GetImageCount() const
{
    SpriteShape s;
    if (!Instance_SpriteShape(m_spriteIndex, &s)) return 0.0f;
    if (s.kind != 2) return SpriteShape_ImageCount(s);
    CSkeletonAnimation* skeleton = const_cast<CInstance*>(this)->GetSkeletonInstance();
    const auto count = Instance_SkeletonHooks().imageCount;
    return skeleton && count ? count(skeleton, m_spriteIndex) : 0.0f;
}

namespace {

// Edge follows m_bbox: 0 left, 1 top, 2 right, 3 bottom. BoundingBox recomputes a stale box first,
// so a script that sets a scale and then reads an edge sees the new box.
template <int Edge>
bool GV_Bbox(CInstance* self, int32_t, RValue* out)
{
    return SetNumber(out, self->BoundingBox()[Edge]);
}

// Bit is a flag mask, not a bit position.
template <uint32_t Bit>
bool GV_Bit(CInstance* self, int32_t, RValue* out)
{
    return SetFlag(out, (self->m_instanceFlags & Bit) != 0);
}

bool GV_Solid(CInstance* self, int32_t i, RValue* out) { return GV_Bit<INSTANCE_SOLID>(self, i, out); }
// Solid instances are always in the trees; one that stops being solid
// leaves them unless something else keeps it there.
bool SV_Solid(CInstance* self, int32_t, RValue* value)
{
    if (InstanceFlagOf(value)) {
        self->m_instanceFlags |= INSTANCE_SOLID;
        // Nothing enters the tree here: the stale mark makes the next EnsureBoundingBox recompute
        // the box, and that updates the tree.
        self->MarkBoxStale();
    } else {
        // Cleared before the call below, so the instance is no longer marked solid when it is
        // decided whether it stays.
        self->m_instanceFlags &= ~INSTANCE_SOLID;
        Collision_DropUnlessKept(self);
    }
    return true;
}

bool GV_CollisionSpace(CInstance* self, int32_t, RValue* out)
{
    const uint32_t f = self->m_instanceFlags;
    // The GUI bit is tested first, so an instance carrying both bits answers 2.
    return SetNumber(out, (f & INSTANCE_GUI_LAYER) ? 2 : (f & INSTANCE_UI_LAYER) ? 1 : 0);
}

bool GV_Depth(CInstance* self, int32_t, RValue* out) { return SetNumber(out, self->m_depth); }
bool SV_Depth(CInstance* self, int32_t, RValue* value)
{
    if (self->m_instanceFlags & INSTANCE_UI_LAYER) {
        Error_Raise("Can't set depth on instance on ui layers");
        return false;
    }
    const float d = FloatOf(value);
    // An equal depth returns before anything is queued.
    if (d == self->m_depth) return true;
    self->m_depth = d;
    // Only the follow-up is queued; m_depth already holds the new value, so a read straight after
    // gives it back.
    Instance_QueueDepthChange(self);
    return true;
}

// --- Sprite and image ---------------------------------------------------------------

bool GV_SpriteIndex(CInstance* self, int32_t, RValue* out) { return SetRef(out, REFKIND_SPRITE, self->m_spriteIndex); }
bool SV_SpriteIndex(CInstance* self, int32_t, RValue* value)
{
    self->SetSpriteIndex(QZGRef(value, 0, REFKIND_SPRITE, false));
    return true;
}

bool GV_MaskIndex(CInstance* self, int32_t, RValue* out) { return SetRef(out, REFKIND_SPRITE, self->m_maskIndex); }
bool SV_MaskIndex(CInstance* self, int32_t, RValue* value)
{
    const int32_t mask = QZGRef(value, 0, REFKIND_SPRITE, false);
    if (mask == self->m_maskIndex) return true;
    // The box is taken from the mask before the sprite, so a new mask outdates it.
    self->MarkBoxStale();
    self->m_maskIndex = mask;
    return true;
}

// Reading can write: for a skeletal sprite whose frame count changed, GetImageIndex rescales the
// stored index.
bool GV_ImageIndex(CInstance* self, int32_t, RValue* out) { return SetNumber(out, self->GetImageIndex()); }
bool SV_ImageIndex(CInstance* self, int32_t, RValue* value)
{
    self->m_imageIndex = FloatOf(value);
    // SkeletonBox adds the wrap count to the index to get its frame. Left at 10, an index newly
    // set to 2 would pose the skeleton at 12.
    self->m_imageWrapCount = 0;
    return true;
}

bool GV_ImageSingle(CInstance* self, int32_t, RValue* out)
{
    // Any non-zero speed, negative included, reads as -1; otherwise the stored index is returned
    // without the skeletal rescale.
    return SetNumber(out, self->m_imageSpeed != 0 ? -1 : self->m_imageIndex);
}
bool SV_ImageSingle(CInstance* self, int32_t, RValue* value)
{
    const float v = FloatOf(value);
    // A negative value means "animate": the speed becomes 1, whatever it was before, and the index
    // stays where it is.
    if (v < 0) {
        self->m_imageSpeed = 1;
        return true;
    }
    self->m_imageIndex = v;
    self->m_imageWrapCount = 0;
    // A speed of 0 holds the image and makes the getter report the index rather than -1.
    self->m_imageSpeed = 0;
    return true;
}

bool GV_ImageNumber(CInstance* self, int32_t, RValue* out) { return SetNumber(out, self->GetImageCount()); }

// Size and origin of the sprite, scaled; 0 without a sprite.
template <int32_t SpriteShape::*Field, float CInstance::*Scale>
bool GV_SpriteScaled(CInstance* self, int32_t, RValue* out)
{
    SpriteShape s;
    if (!Instance_SpriteShape(self->m_spriteIndex, &s)) return SetNumber(out, 0);
    // The scale keeps its sign: a width of 32 at a scale of -2 reads as -64.
    return SetNumber(out, static_cast<float>(s.*Field) * (self->*Scale));
}

template <float CInstance::*Field>
bool GV_Float(CInstance* self, int32_t, RValue* out)
{
    return SetNumber(out, self->*Field);
}

// Scale and angle change the box; equal values change nothing.
template <float CInstance::*Field>
bool SV_BoxShaping(CInstance* self, int32_t, RValue* value)
{
    const float v = FloatOf(value);
    // NaN equals nothing, itself included, so it passes this test and reaches the angle check
    // below.
    if (v == self->*Field) return true;
    if (Field == &CInstance::m_angle && std::isnan(v)) Error_Raise("Attempting to set image angle to NaN");
    self->*Field = v;
    // Runs after the store, since the flag is worked out from the fields themselves.
    self->UpdateSimpleDrawFlag();
    self->MarkBoxStale();
    return true;
}

bool SV_ImageAlpha(CInstance* self, int32_t, RValue* value)
{
    // Stored unclamped. Alpha does not shape the box, so no stale mark is needed.
    self->m_alpha = FloatOf(value);
    self->UpdateSimpleDrawFlag();
    return true;
}

bool GV_ImageBlend(CInstance* self, int32_t, RValue* out) { return SetNumber(out, self->m_blend); }
bool SV_ImageBlend(CInstance* self, int32_t, RValue* value)
{
    self->m_blend = QZGU32(value, 0);
    self->UpdateSimpleDrawFlag();
    return true;
}

bool SV_ImageSpeed(CInstance* self, int32_t, RValue* value)
{
    self->m_imageSpeed = FloatOf(value);
    return true;
}

bool SV_DrawnBySequence(CInstance* self, int32_t, RValue* value)
{
    SetBit(self, INSTANCE_DRAWN_BY_SEQUENCE, QZGB(value, 0));
    return true;
}

bool GV_WebglEnabled(CInstance*, int32_t, RValue* out) { return SetNumber(out, 1); }

// The driving sequence instance's struct; undefined when none.
bool GV_SequenceInstance(CInstance* self, int32_t, RValue* out)
{
    if (!self->m_sequenceInstance) return SetUndefined(out);
    // `out` may still hold a counted value; it is released before the struct overwrites it, or its
    // reference would leak.
    if (RValue_IsCounted(out->kind)) RValue_Free(out);
    RValue_SetObject(out, self->m_sequenceInstance);
    return true;
}

}  // namespace

void World_InstallImageVariables()
{
    // Each row gives the script name, the getter and the setter, with null where there is no
    // setter. The bbox edges have none because they are derived from position, sprite, scale and
    // angle.
    static const BuiltInAccessors kOwn[] = {
        {"in_collision_tree", GV_Bit<INSTANCE_IN_COLLISION_TREE>, nullptr},
        {"solid", GV_Solid, SV_Solid},
        {"managed", GV_Bit<INSTANCE_MANAGED>, nullptr},
        {"collision_space", GV_CollisionSpace, nullptr},
        {"depth", GV_Depth, SV_Depth},
        {"bbox_left", GV_Bbox<0>, nullptr},
        {"bbox_top", GV_Bbox<1>, nullptr},
        {"bbox_right", GV_Bbox<2>, nullptr},
        {"bbox_bottom", GV_Bbox<3>, nullptr},
        {"sprite_index", GV_SpriteIndex, SV_SpriteIndex},
        {"image_index", GV_ImageIndex, SV_ImageIndex},
        {"image_single", GV_ImageSingle, SV_ImageSingle},
        {"image_number", GV_ImageNumber, nullptr},
        {"sprite_width", GV_SpriteScaled<&SpriteShape::width, &CInstance::m_xScale>, nullptr},
        {"sprite_height", GV_SpriteScaled<&SpriteShape::height, &CInstance::m_yScale>, nullptr},
        {"sprite_xoffset", GV_SpriteScaled<&SpriteShape::originX, &CInstance::m_xScale>, nullptr},
        {"sprite_yoffset", GV_SpriteScaled<&SpriteShape::originY, &CInstance::m_yScale>, nullptr},
        {"image_xscale", GV_Float<&CInstance::m_xScale>, SV_BoxShaping<&CInstance::m_xScale>},
        {"image_yscale", GV_Float<&CInstance::m_yScale>, SV_BoxShaping<&CInstance::m_yScale>},
        {"image_angle", GV_Float<&CInstance::m_angle>, SV_BoxShaping<&CInstance::m_angle>},
        {"image_alpha", GV_Float<&CInstance::m_alpha>, SV_ImageAlpha},
        {"image_blend", GV_ImageBlend, SV_ImageBlend},
        {"image_speed", GV_Float<&CInstance::m_imageSpeed>, SV_ImageSpeed},
        {"mask_index", GV_MaskIndex, SV_MaskIndex},
        {"webgl_enabled", GV_WebglEnabled, nullptr},
        {"in_sequence", GV_Bit<INSTANCE_IN_SEQUENCE>, nullptr},
        {"sequence_instance", GV_SequenceInstance, nullptr},
        {"drawn_by_sequence", GV_Bit<INSTANCE_DRAWN_BY_SEQUENCE>, SV_DrawnBySequence},
    };
    Variable_BuiltIn_InstallAll(kOwn);
}
