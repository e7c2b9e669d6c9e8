// The sprite-drawing built-ins: the sprite argument checked against the
// table, the kinds each one refuses, then the sprite's draw operation.
#include "draw/DrawBuiltins.h"
#include "draw/Sprite.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "gfx/DrawColour.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/InstanceBuiltins.h"
#include "world/InstanceSkeleton.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFu;

CInstance* AsInstance(CInstance* self)
{
    return self && self->m_objectKind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

float DrawAlpha() { return static_cast<float>(g_DrawColour.drawAlpha) / 255.0f; }

// The sprite of argument 0 and the frame of argument 1 (a negative frame
// from an instance is its image index). Null after the reference error.
CSprite* SpriteAndFrame(CInstance* self, RValue* args, float* frame)
{
    *frame = QZGF(args, 1);
    if (CInstance* inst = AsInstance(self); inst && *frame < 0) *frame = inst->m_imageIndex;
    const int32_t index = QZGRefChecked(args, 0, REFKIND_SPRITE, Sprite_Count(), Sprite_Slots(), false, false);
    return Sprite_Get(index);
}

// The sprite, or null with `unable` raised after a quiet reference error.
CSprite* Usable(CInstance* self, RValue* args, float* frame, const char* unable)
{
    CSprite* s = SpriteAndFrame(self, args, frame);
    if (!s && unable) Error_Raise(unable, QZGI32(args, 0));
    return s;
}

// True when the kind is refused (the message raised). Vector kinds are
// refused only when their message is given.
bool Refused(const CSprite* s, const char* vectorMessage, const char* skeletonMessage)
{
    if (s->kind == SPRITE_SKELETON) {
        Error_Raise("%s", skeletonMessage);
        return true;
    }
    if (vectorMessage && (s->kind == SPRITE_VECTOR || s->kind == SPRITE_VECTOR2)) {
        Error_Raise("%s", vectorMessage);
        return true;
    }
    return false;
}

void F_DrawSelf(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    CInstance* inst = AsInstance(self);
    CSprite* s = inst ? Sprite_Get(inst->m_spriteIndex) : nullptr;
    if (!s) return;
    const float frame = inst->m_imageIndex + inst->m_imageWrapCount;
    inst->m_imageWrapCount = 0;
    CurrentDrawInstanceScope scope(inst);
    s->Draw(frame, inst->m_x, inst->m_y, inst->m_xScale, inst->m_yScale, inst->m_angle, inst->m_blend, inst->m_alpha);
}

void F_DrawSprite(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    float frame;
    if (CSprite* s = Usable(self, args, &frame, "Unable to render sprite %d\n"))
        s->DrawSimple(frame, QZGF(args, 2), QZGF(args, 3));
}

void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    float frame;
    CSprite* s = Usable(self, args, &frame, "Unable to render sprite %d\n");
    if (!s) return;
    CurrentDrawInstanceScope scope(AsInstance(self));
    s->Draw(frame, QZGF(args, 2), QZGF(args, 3), QZGF(args, 4), QZGF(args, 5), QZGF(args, 6),
            static_cast<uint32_t>(QZGI32(args, 7)), QZGF(args, 8));
}

void F_DrawSpritePos(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    float frame;
    CSprite* s = Usable(self, args, &frame, "Trying to draw non-existing sprite.");
    if (!s || Refused(s, "draw_sprite_pos: not supported for vector sprites",
                      "draw_sprite_pos: not supported for skeleton based sprites"))
        return;
    s->DrawPos(frame, QZGF(args, 2), QZGF(args, 3), QZGF(args, 4), QZGF(args, 5), QZGF(args, 6), QZGF(args, 7),
               QZGF(args, 8), QZGF(args, 9), QZGF(args, 10));
}

void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    float frame;
    CSprite* s = Usable(self, args, &frame, nullptr);
    if (!s || Refused(s, "draw_sprite_part: not supported for vector sprites",
                      "draw_sprite_part: not supported for skeleton based sprites"))
        return;
    s->DrawPart(frame, QZGF(args, 2), QZGF(args, 3), QZGF(args, 4), QZGF(args, 5), QZGF(args, 6), QZGF(args, 7), 1,
                1, kWhite, DrawAlpha());
}

void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    float frame;
    CSprite* s = Usable(self, args, &frame, nullptr);
    if (!s || Refused(s, "draw_sprite_part_ext: not supported for vector sprites",
                      "draw_sprite_part_ext: not supported for skeleton based sprites"))
        return;
    s->DrawPart(frame, QZGF(args, 2), QZGF(args, 3), QZGF(args, 4), QZGF(args, 5), QZGF(args, 6), QZGF(args, 7),
                QZGF(args, 8), QZGF(args, 9), static_cast<uint32_t>(QZGI32(args, 10)), QZGF(args, 11));
}

void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    float frame;
    CSprite* s = Usable(self, args, &frame, nullptr);
    if (!s || Refused(s, "draw_sprite_general: not supported for vector sprites",
                      "draw_sprite_general: not supported for skeleton based sprites"))
        return;
    uint32_t c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<uint32_t>(QZGI32(args, 11 + i));
    s->DrawGeneral(frame, QZGF(args, 2), QZGF(args, 3), QZGF(args, 4), QZGF(args, 5), QZGF(args, 6), QZGF(args, 7),
                   QZGF(args, 8), QZGF(args, 9), QZGF(args, 10), c[0], c[1], c[2], c[3], QZGF(args, 15));
}

void Stretched(CInstance* self, RValue* args, const char* skeletonMessage, uint32_t colour, float alpha)
{
    float frame;
    CSprite* s = Usable(self, args, &frame, "Unable to render sprite %d\n");
    if (!s || Refused(s, nullptr, skeletonMessage)) return;
    s->DrawStretched(frame, QZGF(args, 2), QZGF(args, 3), QZGF(args, 4), QZGF(args, 5), colour, alpha);
}

void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Stretched(self, args, "draw_sprite_stretched: not supported for skeleton based sprites", kWhite, DrawAlpha());
}

void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Stretched(self, args, "draw_sprite_stretched_ext: not supported for skeleton based sprites",
              static_cast<uint32_t>(QZGI32(args, 6)), QZGF(args, 7));
}

// The tiled pair: nothing at all before there is a room; the region is the room.
void Tiled(CInstance* self, RValue* args, const char* skeletonMessage, bool ext)
{
    const CRoom* room = g_World.room;
    if (!room) return;
    float frame;
    CSprite* s = Usable(self, args, &frame, "Unable to render sprite %d\n");
    if (!s || Refused(s, nullptr, skeletonMessage)) return;
    const float xs = ext ? QZGF(args, 4) : 1.0f, ys = ext ? QZGF(args, 5) : 1.0f;
    const uint32_t colour = ext ? static_cast<uint32_t>(QZGI32(args, 6)) : kWhite;
    const float alpha = ext ? QZGF(args, 7) : DrawAlpha();
    s->DrawTiled(frame, QZGF(args, 2), QZGF(args, 3), xs, ys, true, true, 0, 0, static_cast<float>(room->width),
                 static_cast<float>(room->height), colour, alpha);
}

void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Tiled(self, args, "draw_sprite_tiled: not supported for skeleton based sprites", false);
}

void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Tiled(self, args, "draw_sprite_tiled_ext: not supported for skeleton based sprites", true);
}

void F_SphereIsVisible(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    if (RValue_IsCounted(result.kind)) RValue_Free(&result);
    result.kind = RV_BOOL;
    result.flags = 0;
    result.real = View_IsSphereVisible(QZGF(args, 0), QZGF(args, 1), QZGF(args, 2), QZGF(args, 3), false) ? 1 : 0;
}

}  // namespace

void Draw_RegisterSpriteFunctions()
{
    Function_Add("draw_self", F_DrawSelf, 0);
    Function_Add("draw_sprite", F_DrawSprite, 4);
    Function_Add("draw_sprite_ext", F_DrawSpriteExt, 9);
    Function_Add("draw_sprite_pos", F_DrawSpritePos, 11);
    Function_Add("draw_sprite_part", F_DrawSpritePart, 8);
    Function_Add("draw_sprite_part_ext", F_DrawSpritePartExt, 12);
    Function_Add("draw_sprite_general", F_DrawSpriteGeneral, 16);
    Function_Add("draw_sprite_stretched", F_DrawSpriteStretched, 6);
    Function_Add("draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8);
    Function_Add("draw_sprite_tiled", F_DrawSpriteTiled, 4);
    Function_Add("draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8);
}

void Draw_InstallInstanceFunctions() { World_InstanceFunctionHooks().sphereIsVisible = F_SphereIsVisible; }
