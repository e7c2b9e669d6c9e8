// A tile set's texture handle and texture coordinates.
#include "gfx/TilesetTexture.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "gfx/TextureTable.h"
#include "startup/Tileset.h"

namespace {

// Null means the error was raised; both built-ins then return with their result untouched.
const CBackground* TilesetArgument(int32_t argc, const RValue* args)
{
    const CBackground* set = Background_Get(Tileset_ArgumentIndex(argc, args));
    if (!set) Error_Raise("Trying to get texture from non-existing tileset.");
    return set;
}

// Tile sets from the game data point at their entry in the image.
const TPE* EntryOf(const CBackground* set) { return reinterpret_cast<const TPE*>(set->pageEntry); }

// The handle is a pointer to the page entry, or the plain texture id when the set has no entry:
// the two forms GR_Texture_ResolveHandle reads.
void F_TilesetGetTexture(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const CBackground* set = TilesetArgument(argc, args);
    if (!set) return;
    // Whatever the result held is released before its kind and value are overwritten.
    RValue_Free(&r);
    r.flags = 0;
    if (const TPE* entry = EntryOf(set)) {
        r.kind = RV_PTR;
        r.ptr = const_cast<TPE*>(entry);
        return;
    }
    r.kind = RV_NUMBER;
    r.real = set->texture;
}

void F_TilesetGetUvs(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const CBackground* set = TilesetArgument(argc, args);
    if (!set) return;
    RValue_Free(&r);
    const TPE* e = EntryOf(set);
    const TexturePage* page = e ? GR_Texture_Entry(e->texturePage) : nullptr;
    // A null entry also makes the page null, so the entry is read only when it exists. The size
    // tests keep the divisions below from dividing by zero.
    if (!page || page->actualWidth <= 0 || page->actualHeight <= 0 || e->untrimmedWidth == 0 ||
        e->untrimmedHeight == 0) {
        Array_CreateReals(&r, 8, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0);
        return;
    }
    const float tu = 1.0f / static_cast<float>(page->actualWidth);
    const float tv = 1.0f / static_cast<float>(page->actualHeight);
    // Left, top, right and bottom as page fractions, the trim offsets in pixels, then the kept
    // share of the untrimmed size. On a page 1024 wide, x 256 and w 128 give 0.25 and 0.375; a
    // crop of 96 from 128 gives 0.75.
    Array_CreateReals(&r, 8, static_cast<double>(e->x * tu), static_cast<double>(e->y * tv),
                      static_cast<double>((e->x + e->w) * tu), static_cast<double>((e->y + e->h) * tv),
                      static_cast<double>(e->xOffset), static_cast<double>(e->yOffset),
                      static_cast<double>(e->cropWidth) / e->untrimmedWidth,
                      static_cast<double>(e->cropHeight) / e->untrimmedHeight);
}

constexpr FunctionEntry kFunctions[] = {
    {"tileset_get_texture", F_TilesetGetTexture, 1},
    {"tileset_get_uvs", F_TilesetGetUvs, 1},
};

}  // namespace

std::span<const FunctionEntry> Tileset_TextureFunctions() { return kFunctions; }
