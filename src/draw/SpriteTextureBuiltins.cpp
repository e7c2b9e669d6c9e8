// The texture built-ins over sprites and fonts: their pages' handles and
// UVs, prefetching and flushing a sprite's pages, and the global scale the
// PNG decoder applies.
#include "draw/Font.h"
#include "draw/PNGReader.h"
#include "draw/Sprite.h"
#include "draw/SpriteRuntime.h"
#include "draw/SpriteSkeletonHooks.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/TextureBuiltins.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "startup/BuiltinRegistry.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/Instance.h"

#include <cmath>

namespace {

// The result starts at -1, so each of the three error exits leaves -1 behind. The frame number is
// cut toward zero and handed to GetTexture as it is: the wrapping and the image-index default of
// sprite_get_uvs are not applied here.
void F_SpriteGetTexture(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(r, -1);
    const CSprite* s = Sprite_Get(QZGRef(args, 0, REFKIND_SPRITE, false));
    if (!s) return Error_Raise("Trying to get texture from non-existing sprite.");
    if (Sprite_IsVector(s)) return Error_Raise("sprite_get_texture: not supported for vector sprites");
    if (s->kind == SPRITE_SKELETON) return Error_Raise("sprite_get_texture: not supported for skeleton based sprites");
    // The handle travels as the bits of a pointer value and is not dereferenced here.
    const int64_t handle = s->GetTexture(static_cast<int32_t>(QZGR(args, 1)));
    r.kind = RV_PTR;
    r.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(handle));
}

// A frame argument: negative means the instance's image index, rounded down.
int32_t Frame(const RValue* args, const CInstance* self, int32_t frames)
{
    // The sign is tested before the fraction is dropped, so -0.5 also selects the instance's image
    // index; without an instance the frame is 0.
    double frame = QZGR(args, 1);
    if (frame < 0) frame = self ? std::floor(self->m_imageIndex) : 0;
    // `frames` must not be zero, since it divides. The remainder takes the sign of the frame, so a
    // negative image index needs the shift on the next line: -0.5 floors to -1, and with 4 frames
    // -1 becomes 3, while 9 becomes 1.
    const auto k = static_cast<int64_t>(frame) % frames;
    return static_cast<int32_t>(k < 0 ? k + frames : k);
}

void F_SpriteGetUvs(RValue& r, CInstance* self, CInstance*, int32_t, RValue* args)
{
    Result_Real(r, -1);
    const CSprite* s = Sprite_Get(QZGRef(args, 0, REFKIND_SPRITE, false));
    if (!s) return Error_Raise("Trying to get texture from non-existing sprite.");
    if (s->kind != SPRITE_BITMAP) return Error_Raise("sprite_get_uvs: not supported for non-bitmap sprites");
    const TPE* entry = nullptr;
    // A positive frame count has to be established before Frame divides by it. The entry list can
    // be shorter than the frame count, hence the second range test; a frame outside it leaves
    // `entry` null.
    if (s->frameCount > 0 && !s->tpes.empty()) {
        const auto frame = static_cast<size_t>(Frame(args, self, s->frameCount));
        if (frame < s->tpes.size()) entry = s->tpes[frame];
    }
    Texture_SetUvs(r, entry, 8);
}

// Null means the error has already been raised, so callers just return and keep the -1 they stored
// beforehand.
const CFont* FontArgument(const RValue* args)
{
    const int32_t index = QZGRef(args, 0, REFKIND_FONT, false);
    const CFont* font = index >= 0 ? Font_Get(index) : nullptr;
    if (!font) Error_Raise("trying to get texture from non-existing font");
    return font;
}

void F_FontGetUvs(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(r, -1);
    if (const CFont* font = FontArgument(args)) Texture_SetUvs(r, font->tpe, 4);
}

void F_FontGetTexture(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    Result_Real(r, -1);
    const CFont* font = FontArgument(args);
    if (!font) return;
    r.kind = RV_PTR;
    // The pointer value carries one of two things: the address of the font's own page entry, not a
    // copy, or, for a font without an entry, its texture id as a plain number.
    r.ptr = font->tpe ? const_cast<TPE*>(font->tpe) : reinterpret_cast<void*>(static_cast<intptr_t>(font->texture));
}

// The texture id of each frame's page.
std::vector<int32_t> FramePages(const CSprite* s)
{
    // Ids are not made unique: eight frames on one page give that page's id eight times.
    std::vector<int32_t> pages;
    for (int32_t f = 0; f < s->frameCount; ++f) {
        // A null entry inside the list adds nothing and does not fall back to the sprite's own
        // texture. Those are consulted just for frames past the end of the entry list, under the
        // same frame number.
        if (f < static_cast<int32_t>(s->tpes.size())) {
            if (s->tpes[static_cast<size_t>(f)]) pages.push_back(s->tpes[static_cast<size_t>(f)]->texturePage);
        } else if (f < static_cast<int32_t>(s->ownedTextures.size())) {
            pages.push_back(s->ownedTextures[static_cast<size_t>(f)]);
        }
    }
    return pages;
}

void Prefetch(const std::vector<int32_t>& pages)
{
    // The group status is updated once, for the group of the last page found, not for each page.
    // Callers whose pages may lie in different groups therefore pass them one at a time, as
    // ApplyToAtlasPages does.
    const TexturePage* last = nullptr;
    for (int32_t id : pages) {
        const TexturePage* page = GR_Texture_Get(id, true, true, false, false);
        if (!page) continue;
        // A borrowed page is not prepared, yet it still counts as the last page for the group
        // update.
        if (page->native && !page->borrowed) Graphics::PrepareTexture(page->native);
        last = page;
    }
    if (last) GR_TextureGroup_UpdateStatus(last->group);
}

void Flush(const std::vector<int32_t>& pages)
{
    for (int32_t id : pages) Texture_FlushPage(id);
}

// A skeleton sprite's atlas pages, one at a time, so that each page's group
// status is recomputed; a page without a live texture is reported and skipped.
void ApplyToAtlasPages(const char* name, int32_t index, const CSprite* s,
                       void (*action)(const std::vector<int32_t>&))
{
    // The hook stays null until the skeleton subsystem fills it, which is reported in the same way
    // as a sprite without a skeleton.
    const auto pageTextures = Sprite_SkeletonHooks().pageTextures;
    if (!s->skeleton || !pageTextures) {
        g_OutputConsole.Output("%s: spine sprite does not have skeleton (sprite id %d)\n", name, index);
        return;
    }
    std::vector<int32_t> ids;
    pageTextures(s, &ids);
    for (int32_t id : ids) {
        const TexturePage* page = GR_Texture_Entry(id);
        if (!page || !page->inUse) {
            g_OutputConsole.Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", name, index);
            continue;
        }
        action({id});
    }
}

// One sprite of sprite_prefetch / sprite_flush (`name` prefixes the
// messages): 0 for a bitmap sprite, -1 for the kinds it cannot handle.
int32_t Apply(const char* name, int32_t index, void (*action)(const std::vector<int32_t>&))
{
    // The return value steers the _multi loop: 0 lets it go on, anything else ends it. A missing
    // sprite is reported but gives 0, whereas a skeleton sprite gives -1 even after its atlas
    // pages were handled.
    const CSprite* s = Sprite_Get(index);
    if (!s) {
        g_OutputConsole.Output("%s: Sprite id %d not found\n", name, index);
        return 0;
    }
    if (Sprite_IsVector(s)) {
        g_OutputConsole.Output("%s: not supported for vector sprites (sprite id %d)\n", name, index);
        return -1;
    }
    if (s->kind == SPRITE_SKELETON) {
        ApplyToAtlasPages(name, index, s, action);
        return -1;
    }
    action(FramePages(s));
    return 0;
}

template <bool kFlush>
void F_SpriteAction(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Runs ahead of the page flushes, so pending drawing is dealt with while its pages are still
    // in place; prefetching takes nothing away and skips it.
    if (kFlush) Graphics::Flush();
    const int32_t index = QZGRef(args, 0, REFKIND_SPRITE, true);
    Result_Real(r, Apply(kFlush ? "sprite_flush" : "sprite_prefetch", index, kFlush ? Flush : Prefetch));
}

template <bool kFlush>
void F_SpriteActionMulti(RValue& r, CInstance*, CInstance*, int32_t, RValue* args)
{
    const char* name = kFlush ? "sprite_flush_multi" : "sprite_prefetch_multi";
    // Stays the result for a value that is not an array, for an unusable array and for a list that
    // ends early; 0 replaces it once the whole list has been walked.
    Result_Real(r, -1);
    if (RValue_GetKind(&args[0]) != RV_ARRAY) {
        g_OutputConsole.Output("%s: parameter should be array of sprite indices\n", name);
        return;
    }
    const ScriptArray* array = args[0].arr;
    if (!array || !array->items) {
        g_OutputConsole.Output("%s: array parameter invalid\n", name);
        return;
    }
    if (kFlush) Graphics::Flush();
    for (int32_t i = 0; i < array->length; ++i) {
        // The array's items are read as if they were an argument list, so an element is converted
        // just like the single form's argument.
        const int32_t index = QZGRef(array->items, i, REFKIND_SPRITE, true);
        // For a bitmap, a missing, a skeleton and another bitmap sprite, the first is handled, the
        // second reported, the third's pages handled, and the fourth is not reached.
        if (Apply(name, index, kFlush ? Flush : Prefetch) != 0) return;
    }
    Result_Real(r, 0);
}

void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t scale = QZGI32(args, 0);
    // Subtracting one and masking clears the lowest set bit, which leaves zero for a power of two:
    // 8 & 7 is 0, but 6 & 5 is 4. Zero would pass that test, so the sign check comes first. A
    // rejected value leaves the previous scale in force.
    if (scale <= 0 || (scale & (scale - 1)) != 0)
        return Error_Raise("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    g_TextureGlobalScale = scale;
}

void RegisterFunctions()
{
    Function_Add("sprite_get_texture", F_SpriteGetTexture, 2);
    Function_Add("sprite_get_uvs", F_SpriteGetUvs, 2);
    Function_Add("font_get_uvs", F_FontGetUvs, 2);
    Function_Add("font_get_texture", F_FontGetTexture, 1);
    Function_Add("sprite_prefetch", F_SpriteAction<false>, 1);
    Function_Add("sprite_prefetch_multi", F_SpriteActionMulti<false>, 1);
    Function_Add("sprite_flush", F_SpriteAction<true>, 1);
    Function_Add("sprite_flush_multi", F_SpriteActionMulti<true>, 1);
    Function_Add("texture_global_scale", F_TextureGlobalScale, 1);
}

}  // namespace

// Hands the registration over to the built-in registry instead of adding the functions directly.
void Draw_InstallTextureFunctions() { Builtins_AddRegistrar(BUILTINS_RESOURCE, RegisterFunctions); }
