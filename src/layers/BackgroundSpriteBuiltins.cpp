// The background and sprite element built-ins: found on a layer, made,
// destroyed, and each of their drawing settings set and read.
#include "layers/LayerBuiltinsInternal.h"

#include "core/Error.h"
#include "draw/Sprite.h"
#include "vm/RefKind.h"

namespace layer_builtins {
namespace {

// Lookup policy handed to F_Set and F_Get in the kBackground table. T is the settings struct
// rather than the element, because that is what the member pointers there (&B::visible and the
// rest) point into.
struct Backgrounds {
    using T = LayerBackgroundSettings;
    // Steps from the element to its settings and passes a missing element on as null, so callers
    // test one pointer before reading or writing.
    static T* Find(const RValue* args)
    {
        auto* e = ElementArgument<CLayerBackgroundElement>(args, LAYER_ELEMENT_BACKGROUND);
        return e ? e->settings : nullptr;
    }
    static constexpr const char* kCount = "%s() - wrong number of arguments";
};

// Counterpart of Backgrounds for sprite elements. Their drawing settings are members of the
// element itself, so T is the element and Find has no second step.
struct Sprites {
    using T = CLayerSpriteElement;
    static T* Find(const RValue* args) { return ElementArgument<T>(args, LAYER_ELEMENT_SPRITE); }
    static constexpr const char* kCount = "%s() - wrong number of arguments";
};

// The result starts at -1 and is replaced only once a background element is found, so a wrong
// argument count, an unknown layer and a layer with no background all leave -1.
void F_LayerBackgroundGetId(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 1)) return;
    const CLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (const CLayerElement* e = layer ? LayerDefaultElement(layer, LAYER_ELEMENT_BACKGROUND) : nullptr)
        SetReal(r, e->id);
}

void F_LayerBackgroundExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ExistsOnLayer(r, argc, args, LAYER_ELEMENT_BACKGROUND);
}

void F_LayerSpriteExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    ExistsOnLayer(r, argc, args, LAYER_ELEMENT_SPRITE);
}

// The layer of argument 0 for a create built-in; raises the message when
// the target room has none.
CLayer* CreationLayer(const RValue* args, const char* message, CRoom** room)
{
    *room = Layer_GetTargetRoom();
    // The target room is written out before the lookup, so the caller has it for AddNewElement.
    // The caller must still test the returned layer for null after the message is raised.
    CLayer* layer = LayerArgument(*room, args, 0);
    if (!layer) Error_Raise("%s", message);
    return layer;
}

// Looks up the layer first, then converts the sprite, then takes an element from the pool. The -1
// set at the start stays the result until the new element has been added.
void F_LayerBackgroundCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 2)) return;
    CRoom* room;
    CLayer* layer =
        CreationLayer(args, "layer_background_create() - could not find specified layer in current room", &room);
    if (!layer) return;
    // Arguments first: one that raises must not strand a taken element.
    const int32_t sprite = QZGI32(args, 1);
    // The settings are assigned as a whole, so nothing from an earlier use of the element can show
    // through. With sprite 5 the result is visible, untiled, at scale 1, with full alpha and
    // starting at frame 0.
    CLayerBackgroundElement* e = LayerPool_AllocBackgroundElement();
    *e->settings = {.visible = true, .foreground = false, .spriteIndex = sprite, .htiled = false,
                    .vtiled = false, .xScale = 1, .yScale = 1, .stretch = false, .blend = 0xFFFFFFFFu, .alpha = 1,
                    .imageIndex = 0, .imageSpeed = 1, .speedType = 0};
    SetReal(r, AddNewElement(room, layer, e));
}

// The name decides first and the kind is checked afterwards: if the element FirstNamed gives is of
// another kind, the answer is -1, and the search does not go on to a later sprite of the same
// name.
void F_LayerSpriteGetId(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 2)) return;
    const CLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (!layer) return;
    const CLayerElement* e = FirstNamed(layer, QZGS(args, 1));
    if (e && e->kind == LAYER_ELEMENT_SPRITE) SetReal(r, e->id);
}

void F_LayerSpriteCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 4)) return;
    CRoom* room;
    CLayer* layer =
        CreationLayer(args, "layer_sprite_create() - could not find specified layer in current room\n", &room);
    if (!layer) return;
    // The three conversions come before the pool is asked for an element, for the same reason as
    // in F_LayerBackgroundCreate. A conversion that raises then leaves nothing taken.
    const int32_t sprite = QZGI32(args, 3);
    const float x = QZGF(args, 1), y = QZGF(args, 2);
    CLayerSpriteElement* e = LayerPool_AllocSpriteElement();
    // Just the sprite and the position are set here; the other settings keep the values the pool's
    // element comes with.
    e->spriteIndex = sprite;
    e->x = x;
    e->y = y;
    SetReal(r, AddNewElement(room, layer, e));
}

// Serves both layer_background_sprite and layer_background_change. The script result is -1 even
// when the sprite was set, and the frame index is left as it was rather than wrapped to the new
// sprite's frames.
void F_LayerBackgroundSprite(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 2)) return;
    if (LayerBackgroundSettings* s = Backgrounds::Find(args)) s->spriteIndex = QZGRef(args, 1, REFKIND_SPRITE, false);
}

// Answers with a sprite reference instead of a plain number, also on failure, where the reference
// holds -1.
void F_LayerBackgroundGetSprite(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetRef(r, REFKIND_SPRITE, -1);
    if (!CountIs(argc, 1)) return;
    if (const LayerBackgroundSettings* s = Backgrounds::Find(args)) SetRef(r, REFKIND_SPRITE, s->spriteIndex);
}

// Wraps the frame by the frame count of the sprite the background has at this moment. A script
// that changes both should therefore set the sprite first and the index second.
void F_LayerBackgroundIndex(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 2)) return;
    LayerBackgroundSettings* s = Backgrounds::Find(args);
    if (!s) return;
    const float frames = static_cast<float>(Sprite_GetFrameCount(s->spriteIndex));
    s->imageIndex = Sprite_WrapFrameIndex(QZGF(args, 1), frames);
}

// Sprites drawn through a frame sequence wrap by its keyframes; none is
// read yet, so the index is stored as given.
void F_LayerSpriteIndex(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, 0);
    if (!CountIs(argc, 2)) return;
    CLayerSpriteElement* e = Sprites::Find(args);
    if (!e) return;
    const float frame = QZGF(args, 1);
    // The hook gets the first chance at the frame. If there is no hook, or it returns false for
    // this element, the frame goes into imageIndex unwrapped.
    const auto setSequenceFrame = Layer_SequenceHooks().setSpriteElementFrame;
    if (!setSequenceFrame || !setSequenceFrame(e, frame)) e->imageIndex = frame;
}

using B = LayerBackgroundSettings;
using S = CLayerSpriteElement;

// No element kind is passed on, so this and F_LayerSpriteDestroy run the very same call under two
// script names.
void F_LayerBackgroundDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DestroyElementBuiltin(r, argc, args);
}
void F_LayerSpriteDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    DestroyElementBuiltin(r, argc, args);
}

// Each row pairs a script name with its function and an argument count, which has to agree with
// the CountIs test in the handwritten ones. Plain settings go through F_Set and F_Get; the index
// setter is written by hand because it wraps, and the sprite pair because it deals in references.
constexpr FunctionEntry kBackground[] = {
    {"layer_background_get_id", F_LayerBackgroundGetId, 1},
    {"layer_background_exists", F_LayerBackgroundExists, 2},
    {"layer_background_create", F_LayerBackgroundCreate, 2},
    {"layer_background_destroy", F_LayerBackgroundDestroy, 1},
    {"layer_background_visible", F_Set<Backgrounds, &B::visible>, 2},
    {"layer_background_htiled", F_Set<Backgrounds, &B::htiled>, 2},
    {"layer_background_vtiled", F_Set<Backgrounds, &B::vtiled>, 2},
    {"layer_background_xscale", F_Set<Backgrounds, &B::xScale>, 2},
    {"layer_background_yscale", F_Set<Backgrounds, &B::yScale>, 2},
    {"layer_background_stretch", F_Set<Backgrounds, &B::stretch>, 2},
    {"layer_background_blend", F_Set<Backgrounds, &B::blend>, 2},
    {"layer_background_alpha", F_Set<Backgrounds, &B::alpha>, 2},
    {"layer_background_index", F_LayerBackgroundIndex, 2},
    {"layer_background_speed", F_Set<Backgrounds, &B::imageSpeed>, 2},
    {"layer_background_sprite", F_LayerBackgroundSprite, 2},
    {"layer_background_change", F_LayerBackgroundSprite, 2},
    {"layer_background_get_visible", F_Get<Backgrounds, &B::visible, 1>, 1},
    {"layer_background_get_sprite", F_LayerBackgroundGetSprite, 1},
    {"layer_background_get_htiled", F_Get<Backgrounds, &B::htiled>, 1},
    {"layer_background_get_vtiled", F_Get<Backgrounds, &B::vtiled>, 1},
    {"layer_background_get_xscale", F_Get<Backgrounds, &B::xScale, 1>, 1},
    {"layer_background_get_yscale", F_Get<Backgrounds, &B::yScale, 1>, 1},
    {"layer_background_get_stretch", F_Get<Backgrounds, &B::stretch>, 1},
    {"layer_background_get_blend", F_Get<Backgrounds, &B::blend>, 1},
    {"layer_background_get_alpha", F_Get<Backgrounds, &B::alpha>, 1},
    {"layer_background_get_index", F_Get<Backgrounds, &B::imageIndex>, 1},
    {"layer_background_get_speed", F_Get<Backgrounds, &B::imageSpeed>, 1},
};

// Here the sprite index goes through the plain F_Set and F_Get, unlike in kBackground. The frame
// setter is the one setting with its own function, since a sequence may have to take the frame.
constexpr FunctionEntry kSprite[] = {
    {"layer_sprite_get_id", F_LayerSpriteGetId, 2},
    {"layer_sprite_exists", F_LayerSpriteExists, 2},
    {"layer_sprite_create", F_LayerSpriteCreate, 4},
    {"layer_sprite_destroy", F_LayerSpriteDestroy, 1},
    {"layer_sprite_change", F_Set<Sprites, &S::spriteIndex>, 2},
    {"layer_sprite_index", F_LayerSpriteIndex, 2},
    {"layer_sprite_speed", F_Set<Sprites, &S::imageSpeed>, 2},
    {"layer_sprite_xscale", F_Set<Sprites, &S::xScale>, 2},
    {"layer_sprite_yscale", F_Set<Sprites, &S::yScale>, 2},
    {"layer_sprite_angle", F_Set<Sprites, &S::angle>, 2},
    {"layer_sprite_blend", F_Set<Sprites, &S::blend>, 2},
    {"layer_sprite_alpha", F_Set<Sprites, &S::alpha>, 2},
    {"layer_sprite_x", F_Set<Sprites, &S::x>, 2},
    {"layer_sprite_y", F_Set<Sprites, &S::y>, 2},
    {"layer_sprite_get_sprite", F_Get<Sprites, &S::spriteIndex>, 1},
    {"layer_sprite_get_index", F_Get<Sprites, &S::imageIndex>, 1},
    {"layer_sprite_get_speed", F_Get<Sprites, &S::imageSpeed>, 1},
    {"layer_sprite_get_xscale", F_Get<Sprites, &S::xScale, 1>, 1},
    {"layer_sprite_get_yscale", F_Get<Sprites, &S::yScale, 1>, 1},
    {"layer_sprite_get_angle", F_Get<Sprites, &S::angle>, 1},
    {"layer_sprite_get_blend", F_Get<Sprites, &S::blend>, 1},
    {"layer_sprite_get_alpha", F_Get<Sprites, &S::alpha>, 1},
    {"layer_sprite_get_x", F_Get<Sprites, &S::x>, 1},
    {"layer_sprite_get_y", F_Get<Sprites, &S::y>, 1},
};

}  // namespace

// The span views a table with static storage, so callers may keep it for the whole run.
std::span<const FunctionEntry> BackgroundFunctions() { return kBackground; }
std::span<const FunctionEntry> SpriteFunctions() { return kSprite; }

}  // namespace layer_builtins
