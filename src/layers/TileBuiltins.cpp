// The legacy tile built-ins: single tiles cut from a sprite image, made,
// destroyed, tested, and their fields and source rectangle set and read.
#include "layers/LayerBuiltinsInternal.h"

#include "core/Error.h"
#include "core/ScriptArray.h"

namespace layer_builtins {
namespace {

// Lets scripts make, test, change and destroy single tiles that live as elements on a layer.
// Handlers are listed in one table, which TileFunctions hands out. Simple fields use the shared
// set and get templates, which find the tile and word the count error through this struct.
// Creation, visibility and the source rectangle have their own code because they convert or
// combine several values.
struct Tiles {
    using T = CLayerTileElement;
    static T* Find(const RValue* args) { return ElementArgument<T>(args, LAYER_ELEMENT_TILE); }
    // These messages quote the built-in's name.
    static constexpr const char* kCount = "\"%s\"() - wrong number of arguments";
};

void F_LayerTileExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    // Two forms are accepted: an element id alone, searched for in the whole target room, or a
    // layer followed by an id.
    if (argc != 1 && argc != 2) {
        Error_Raise("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoom* room = Layer_GetTargetRoom();
    if (argc == 1) {
        const int32_t id = QZGI32(args, 0);
        // This form answers 1 for an element of whatever kind, and 0 when there is no target room.
        // The two-argument form below also requires the element to be a tile.
        SetReal(r, room && Layer_FindElement(room, id, nullptr) ? 1 : 0);
        return;
    }
    const CLayer* layer = LayerArgument(room, args, 0);
    if (!layer) return;
    const CLayerElement* e = FirstWithId(layer, QZGI32(args, 1));
    SetReal(r, e && e->kind == LAYER_ELEMENT_TILE ? 1 : 0);
}

void F_LayerTileCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 8)) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerArgument(room, args, 0);
    // A missing layer is only written to the console, so the script carries on with -1 as the
    // result.
    if (!layer) {
        Console("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    // Arguments first: one that raises must not strand a taken element.
    const int32_t index = QZGI32(args, 3);
    const float x = QZGF(args, 1), y = QZGF(args, 2);
    const int32_t left = QZGI32(args, 4), top = QZGI32(args, 5), width = QZGI32(args, 6), height = QZGI32(args, 7);
    // Scale, blend and alpha are not assigned below, so a new tile keeps the values the pool gives
    // it.
    CLayerTileElement* e = LayerPool_AllocTileElement();
    e->index = index;
    e->x = x;
    e->y = y;
    e->sourceLeft = left;
    e->sourceTop = top;
    e->width = width;
    e->height = height;
    e->visible = true;
    SetReal(r, AddNewElement(room, layer, e));
}

// Any value but 0 shows the tile (NaN too).
void F_LayerTileVisible(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 2, Tiles::kCount)) return;
    // The value is compared as a float, so 0.4 shows the tile although it would become 0 as an
    // integer.
    if (CLayerTileElement* e = Tiles::Find(args)) e->visible = QZGF(args, 1) != 0;
}

void F_LayerTileRegion(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 5)) return;
    CLayerTileElement* e = Tiles::Find(args);
    if (!e) return;
    // Each field is stored as soon as its argument is converted, so if a later one raises, the
    // earlier ones have already changed. The rectangle is not compared with the sprite's size
    // here.
    e->sourceLeft = QZGI32(args, 1);
    e->sourceTop = QZGI32(args, 2);
    e->width = QZGI32(args, 3);
    e->height = QZGI32(args, 4);
}

void F_LayerTileGetRegion(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 1)) return;
    const CLayerTileElement* e = Tiles::Find(args);
    if (!e) return;
    // From here on the tile exists, so the -1 that marks failure is replaced before the array is
    // built.
    SetReal(r, 0);
    // The order matches the arguments of F_LayerTileRegion: a region set with 16, 32, 8, 4 comes
    // back as an array of 16, 32, 8, 4.
    Array_CreateReals(&r, 4, static_cast<double>(e->sourceLeft), static_cast<double>(e->sourceTop),
                      static_cast<double>(e->width), static_cast<double>(e->height));
}

using T = CLayerTileElement;

void F_LayerTileDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DestroyElementBuiltin(r, argc, args);
}

// The count beside layer_tile_exists is the larger of the two its handler accepts. The sprite is
// kept in index, which layer_tile_change writes and layer_tile_get_sprite reads.
constexpr FunctionEntry kTile[] = {
    {"layer_tile_exists", F_LayerTileExists, 2},
    {"layer_tile_create", F_LayerTileCreate, 8},
    {"layer_tile_destroy", F_LayerTileDestroy, 1},
    {"layer_tile_change", F_Set<Tiles, &T::index>, 2},
    {"layer_tile_xscale", F_Set<Tiles, &T::xScale>, 2},
    {"layer_tile_yscale", F_Set<Tiles, &T::yScale>, 2},
    {"layer_tile_blend", F_Set<Tiles, &T::blend>, 2},
    {"layer_tile_alpha", F_Set<Tiles, &T::alpha>, 2},
    {"layer_tile_x", F_Set<Tiles, &T::x>, 2},
    {"layer_tile_y", F_Set<Tiles, &T::y>, 2},
    {"layer_tile_region", F_LayerTileRegion, 5},
    {"layer_tile_visible", F_LayerTileVisible, 2},
    {"layer_tile_get_sprite", F_Get<Tiles, &T::index, -1>, 1},
    {"layer_tile_get_xscale", F_Get<Tiles, &T::xScale, 1>, 1},
    {"layer_tile_get_yscale", F_Get<Tiles, &T::yScale, 1>, 1},
    {"layer_tile_get_blend", F_Get<Tiles, &T::blend, 0>, 1},
    {"layer_tile_get_alpha", F_Get<Tiles, &T::alpha, 0>, 1},
    {"layer_tile_get_x", F_Get<Tiles, &T::x, 0>, 1},
    {"layer_tile_get_y", F_Get<Tiles, &T::y, 0>, 1},
    {"layer_tile_get_region", F_LayerTileGetRegion, 1},
    {"layer_tile_get_visible", F_Get<Tiles, &T::visible, 0>, 1},
};

}  // namespace

// The span refers to the static table itself, so callers need not copy it.
std::span<const FunctionEntry> TileFunctions() { return kTile; }

}  // namespace layer_builtins
