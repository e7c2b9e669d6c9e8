// Drawing's part of the asset registry and of path and mp_grid drawing: the
// sprite table's lookup record and the vertex batch that paths and grids
// draw into.
#include "draw/DrawBuiltins.h"
#include "draw/Sprite.h"

#include "gfx/DrawColour.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "startup/AssetRegistry.h"
#include "startup/Path.h"
#include "world/MPGrid.h"

namespace {

// Checks that the sprite exists before asking for its name, so an index without a sprite gives
// null.
const char* SpriteName(int32_t index) { return Sprite_Get(index) ? Sprite_GetName(index) : nullptr; }

PathVertex* ReserveLineStrip(int32_t count)
{
    // The batch memory is handed out as PathVertex, so both types must agree. This checks their
    // size only; the field order has to be kept in step by hand.
    static_assert(sizeof(PathVertex) == sizeof(Vertex16), "paths draw untextured vertices");
    return static_cast<PathVertex*>(Graphics::AllocVerts(PRIM_LINESTRIP, nullptr, sizeof(Vertex16), count));
}

// Relies on the size check in ReserveLineStrip. count is in vertices, three to a triangle.
PathVertex* ReserveTriangles(int32_t count)
{
    return static_cast<PathVertex*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, nullptr, sizeof(Vertex16), count));
}

}  // namespace

// Fills the hook tables owned by the asset, path and grid code. The depth, colour and alpha
// entries read the drawing state when called, so they follow later changes to it.
void Draw_InstallAssetHooks()
{
    AssetTable* sprites = Asset_Table(ASSET_SPRITE);
    sprites->count = Sprite_Count;
    sprites->name = SpriteName;
    sprites->exists = [](int32_t index) { return Sprite_Get(index) != nullptr; };
    sprites->find = Sprite_Find;
    PathDrawHooks& paths = Path_DrawHooks();
    paths.reserveLineStrip = ReserveLineStrip;
    paths.depth = [] { return g_DrawDepth; };
    paths.colour = [] { return g_DrawColour.drawColour; };
    MPGridDrawHooks& grids = MPGrid_DrawHooks();
    grids.reserveTriangles = ReserveTriangles;
    grids.depth = [] { return g_DrawDepth; };
    grids.alpha = [] { return g_DrawColour.drawAlpha; };
}
