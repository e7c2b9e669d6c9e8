// The built-ins that make, copy, change and save sprites at run time: each
// checks its arguments and the kinds it refuses, then hands the work to the
// sprite table or the sprite.
#include "draw/Bitmap.h"
#include "draw/DrawBuiltins.h"
#include "draw/PNGWriter.h"
#include "draw/Sprite.h"
#include "draw/SpriteRuntime.h"
#include "draw/SpriteTableInternal.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ScriptSize.h"
#include "core/RValue.h"
#include "gfx/Surface.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/RoomBuiltins.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Gives the index and not the sprite, for built-ins that still need the number after the lookup,
// such as delete and replace.
int32_t Checked(RValue* args, int32_t n)
{
    return QZGRefChecked(args, n, REFKIND_SPRITE, Sprite_Count(), Sprite_Slots(), false, false);
}

CSprite* StrictSprite(RValue* args, int32_t n) { return Sprite_Get(Checked(args, n)); }


// The refusal messages of sprite_assign and sprite_merge, in the order they are tested.
struct PairRefusals {
    const char* missing;
    const char* vectorDestination;
    const char* vectorSource;
    const char* skeletonDestination;
    const char* skeletonSource;
};

// Both sprites of a pair built-in handed to `act`, unless a refusal is raised.
void WithPair(RValue* args, const PairRefusals& r, void (*act)(CSprite* destination, const CSprite& source, int32_t index))
{
    // Both arguments are looked up before any refusal is tested, so an invalid index in either one
    // raises its own error first.
    const int32_t d = Checked(args, 0);
    CSprite* destination = Sprite_Get(d);
    const CSprite* source = StrictSprite(args, 1);
    const char* refused = nullptr;
    // The missing test comes first because the others read through the pointers. Only the first
    // match counts: with two vector sprites the message is about the destination.
    if (!destination || !source) refused = r.missing;
    else if (Sprite_IsVector(destination)) refused = r.vectorDestination;
    else if (Sprite_IsVector(source)) refused = r.vectorSource;
    else if (destination->kind == SPRITE_SKELETON) refused = r.skeletonDestination;
    else if (source->kind == SPRITE_SKELETON) refused = r.skeletonSource;
    // The message is passed as an argument to "%s", so its text is never read as a format.
    if (refused) return Error_Raise("%s", refused);
    act(destination, *source, d);
}

// The copy keeps the destination's own index and name.
void AssignInto(CSprite* destination, const CSprite& source, int32_t index)
{
    destination->Assign(source);
    destination->index = index;
    destination->name = Sprite_GetName(index);
}

// The index goes unused because the destination keeps its identity in a merge; the parameter is
// there to match the signature that WithPair calls.
void MergeInto(CSprite* destination, const CSprite& source, int32_t) { destination->AddFromSprite(source); }

// The surface area as a bitmap, or null when it can't be read.
std::unique_ptr<IBitmap> SurfaceArea(RValue* args, int32_t first)
{
    // The surface sits at position first, followed by x, y, width and height, so built-ins that
    // keep these five together can share this at any offset.
    const int32_t surface = QZGRef(args, first, REFKIND_SURFACE, false);
    const int32_t w = QZGI32(args, first + 3), h = QZGI32(args, first + 4);
    // Each factor is widened before multiplying: 40000 x 40000 at four bytes a pixel is 6.4
    // billion, too much for 32 bits. Sizes of zero or less skip the check, since a negative one
    // would turn huge in the cast.
    if (w > 0 && h > 0 && !ScriptSize_Check(uint64_t{4} * static_cast<uint64_t>(w) * static_cast<uint64_t>(h)))
        return nullptr;
    uint8_t* pixels = GR_Surface_Screenshot_Part(surface, QZGI32(args, first + 1), QZGI32(args, first + 2), w, h);
    if (!pixels) return nullptr;
    std::unique_ptr<IImageSource> source(Bitmap_CreateFromPixels(pixels, w, h));
    // The captured pixels belong to this function and are freed once the image source has been
    // made from them. The bitmap taken from that source is then the caller's to own.
    MemoryManager::Free(pixels);
    return std::unique_ptr<IBitmap>(source->GetImage(0));
}

void WritePNG(const char* name, const CPixelBuffer& pixels)
{
    std::unique_ptr<IBitmap> bitmap(pixels.ToBitmap());
    if (!bitmap) return;
    // The locked pointer serves both the writer and the matching Unlock, so it has to be kept
    // until the file is written.
    uint8_t* locked = bitmap->Lock(0, nullptr, nullptr);
    write_png_file(name, locked, pixels.width, pixels.height);
    bitmap->Unlock(locked);
}

void F_SpriteAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The two switches count as on only above zero, so -1 means off. A failed add gives -1, which
    // is returned as a sprite reference with that index.
    const int32_t index = Sprite_Add(QZGS(args, 0), QZGI32(args, 1), QZGI32(args, 2) > 0, QZGI32(args, 3) > 0,
                                     QZGI32(args, 4), QZGI32(args, 5));
    Builtin_SetRef(result, REFKIND_SPRITE, index);
}

void F_SpriteAddExt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Takes no background or smoothing switches: after the path come the frame count, the origin
    // and the prefetch flag.
    const int32_t index =
        Sprite_AddExt(QZGS(args, 0), QZGI32(args, 1), QZGI32(args, 2), QZGI32(args, 3), QZGB(args, 4));
    Builtin_SetRef(result, REFKIND_SPRITE, index);
}

void F_SpriteReplace(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = Checked(args, 0);
    // A slot without a sprite is refused here, although Sprite_Replace itself would accept one and
    // fill it.
    if (!Sprite_Get(index)) return Builtin_SetRef(result, REFKIND_SPRITE, -1);
    const bool ok = Sprite_Replace(index, QZGS(args, 1), QZGI32(args, 2), QZGI32(args, 3) > 0, QZGI32(args, 4) > 0,
                                   QZGI32(args, 5), QZGI32(args, 6));
    Builtin_SetRef(result, REFKIND_SPRITE, ok ? 1 : 0);
}

void F_SpriteDelete(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = Checked(args, 0);
    // The sprite is tested before the delete, so a missing one answers -1 and a deleted one 1. The
    // result is a plain number, as no sprite is left to refer to.
    Builtin_SetReal(result, Sprite_Get(index) ? (Sprite_Delete(index) ? 1 : 0) : -1);
}

void F_SpriteDuplicate(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The default is written first, so each refusal below leaves -1 in the result.
    Builtin_SetRef(result, REFKIND_SPRITE, -1);
    const int32_t index = Checked(args, 0);
    const CSprite* s = Sprite_Get(index);
    if (!s) return;
    if (Sprite_IsVector(s)) return Error_Raise("sprite_duplicate: not supported for vector sprites");
    if (s->kind == SPRITE_SKELETON) return Error_Raise("sprite_duplicate: not supported for skeleton based sprites");
    Builtin_SetRef(result, REFKIND_SPRITE, Sprite_Duplicate(index));
}

void F_SpriteAssign(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    // The messages are matched to the fields by position alone. All five have the same type, so a
    // swapped pair would still compile and show the wrong text.
    static const PairRefusals refusals = {
        "Cannot assign to or from non-existing sprite",
        "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite",
        "sprite_assign: not supported for vector sprites - source sprite is a vector sprite",
        "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite",
        "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite",
    };
    WithPair(args, refusals, AssignInto);
}

void F_SpriteMerge(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    static const PairRefusals refusals = {
        "Cannot merge to or from non-existing sprite",
        "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite",
        "sprite_merge: not supported for vector sprites - source sprite is a vector sprite",
        "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite",
        "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite",
    };
    WithPair(args, refusals, MergeInto);
}

void F_SpriteSetAlphaFromSprite(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* destination = StrictSprite(args, 0);
    CSprite* source = StrictSprite(args, 1);
    if (!destination || !source) return;
    // Compared with the one kind that is accepted, so every other kind is refused, skeletons
    // included. The destination is tested before the source.
    if (destination->kind != SPRITE_BITMAP)
        return Error_Raise("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
    if (source->kind != SPRITE_BITMAP)
        return Error_Raise("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a vector sprite");
    destination->SetAlphaFromSprite(*source);
}

void F_SpriteCreateFromSurface(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    Builtin_SetRef(result, REFKIND_SPRITE, -1);
    // An empty area is turned away before a slot is taken, so such a call adds nothing to the
    // table.
    if (QZGI32(args, 3) <= 0 || QZGI32(args, 4) <= 0) return;
    const int32_t index = Sprite_AddNew(nullptr);
    Builtin_SetRef(result, REFKIND_SPRITE, index);
    std::unique_ptr<IBitmap> area = SurfaceArea(args, 0);
    if (!area) return;
    // Read once and passed on as two opposite switches: 1 gives true and false, 0 gives false and
    // true.
    const int32_t removeBack = QZGI32(args, 5);
    Sprite_Get(index)->CreateFromBitmap(area.get(), removeBack > 0, QZGI32(args, 6) > 0, QZGI32(args, 7),
                                        QZGI32(args, 8), removeBack <= 0);
}

void F_SpriteAddFromSurface(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CSprite* s = StrictSprite(args, 0);
    if (!s) return;
    if (s->kind != SPRITE_BITMAP) return Error_Raise("sprite_add_from_surface: not supported with vector sprites");
    // A new frame is added to the frames held as bitmaps, so there must be some already.
    // Sprite_Duplicate generates them for its copy, which is why the message asks for a duplicate.
    if (s->frameBitmaps.empty())
        return Error_Raise("sprite_add_from_surface() requires the destination sprite to have been duplicated");
    // The sprite takes argument 0 here, so the surface and its area sit at 1 to 5 and the switches
    // follow at 6 and 7.
    std::unique_ptr<IBitmap> area = SurfaceArea(args, 1);
    if (!area) return;
    const int32_t removeBack = QZGI32(args, 6);
    s->AddFrameFromSurface(area.get(), removeBack > 0, QZGI32(args, 7) > 0, removeBack <= 0);
}

void F_SpriteSave(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t frame = QZGI32(args, 1);
    const char* name = QZGS(args, 2);
    const CSprite* s = StrictSprite(args, 0);
    if (!s) return;
    if (s->kind != SPRITE_BITMAP) return Error_Raise("sprite_save: not supported for vector sprites");
    // The bitmap list may be shorter than frameCount, or empty, so both limits are tested. The
    // sign is tested first, which keeps the cast from seeing a negative frame.
    const bool inside = frame >= 0 && frame < s->frameCount && static_cast<size_t>(frame) < s->frameBitmaps.size();
    const CPixelBuffer* pixels = inside ? s->frameBitmaps[frame].get() : nullptr;
    if (!pixels || !pixels->valid || !name) {
        g_DebugConsole.Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    // The frame's own size: a frame never has more pixels than it holds.
    WritePNG(name, *pixels);
}

void F_SpriteSaveStrip(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const CSprite* s = StrictSprite(args, 0);
    const char* name = QZGS(args, 1);
    if (!s || !name) return;
    if (s->kind != SPRITE_BITMAP) return Error_Raise("sprite_save_strip: not supported for vector sprites");
    if (s->frameCount <= 0) return;
    CPixelBuffer strip;
    // The frames stand side by side: three frames of 32 x 48 make a strip of 96 x 48.
    strip.InitBlank(s->width * s->frameCount, s->height);
    for (int32_t i = 0; i < s->frameCount; ++i) {
        const CPixelBuffer* f = static_cast<size_t>(i) < s->frameBitmaps.size() ? s->frameBitmaps[i].get() : nullptr;
        // One missing frame abandons the whole strip. The file is written only after the loop, so
        // no partial image is left on disk.
        if (!f || !f->valid) {
            g_DebugConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // Copies only what fits both sizes. A larger frame can't spill into its neighbour's
        // columns, and a smaller one is never read past its edge and leaves the rest of its cell
        // blank.
        const int32_t columns = std::min(f->width, s->width), rows = std::min(f->height, strip.height);
        // Source and strip have different row lengths, so each row is copied by itself. In a 96
        // wide strip of 32 wide frames, row 2 of frame 1 starts at pixel 2 * 96 + 32 = 224; the
        // byte count is four per pixel.
        for (int32_t y = 0; y < rows; ++y)
            memcpy(&strip.pixels[static_cast<size_t>(y) * strip.width + static_cast<size_t>(i) * s->width],
                   &f->pixels[static_cast<size_t>(y) * f->width], static_cast<size_t>(columns) * 4);
    }
    WritePNG(name, strip);
}

}  // namespace

// The counts here are fixed, and the functions above read their arguments without looking at argc,
// so a count must cover the highest argument read: sprite_create_from_surface reads up to index 8
// and so needs 9.
void Draw_RegisterSpriteRuntimeFunctions()
{
    Function_Add("sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2);
    Function_Add("sprite_create_from_surface", F_SpriteCreateFromSurface, 9);
    Function_Add("sprite_add_from_surface", F_SpriteAddFromSurface, 8);
    Function_Add("sprite_add", F_SpriteAdd, 6);
    Function_Add("sprite_add_ext", F_SpriteAddExt, 5);
    Function_Add("sprite_replace", F_SpriteReplace, 7);
    Function_Add("sprite_delete", F_SpriteDelete, 1);
    Function_Add("sprite_duplicate", F_SpriteDuplicate, 1);
    Function_Add("sprite_assign", F_SpriteAssign, 2);
    Function_Add("sprite_merge", F_SpriteMerge, 2);
    Function_Add("sprite_save", F_SpriteSave, 3);
    Function_Add("sprite_save_strip", F_SpriteSaveStrip, 2);
}
