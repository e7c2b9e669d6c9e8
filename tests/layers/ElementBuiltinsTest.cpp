// Element built-ins through the registered handlers: backgrounds, sprites,
// tilemaps and tile words, legacy tiles, sequences and texts.
#include "LayerBuiltinsFixture.h"

#include "draw/Font.h"
#include "ds/Buffer.h"
#include "layers/LayerUIHooks.h"
#include "layers/LayerSave.h"
#include "layers/TilemapCells.h"
#include "gfx/TextureTable.h"
#include "sequences/Sequence.h"

#include <cmath>

namespace layer_builtins_test {
namespace element_builtins_test {
namespace {

// Id 999 is expected to match no element, so a getter answers a fixed preset instead of raising.
// The preset belongs to the getter and not to the kind: a missing sprite has yscale 1 but angle
// -1, and a missing tile has xscale 1 but alpha 0. Scripts can read these values, so a shared
// default for all getters would change results.
TEST_F(LayerBuiltinsTest, MissingElementsGiveTheirPresets)
{
    // The expected strings keep each built-in's own wording: layer_text_create reports itself as
    // layer_textitem_create, and some messages end in a newline while others do not. An unknown
    // layer raises for backgrounds, sprites and texts, but layer_tile_create answers -1 with a
    // message beside it.
    Check({
        {"layer_background_get_visible", {Real(999)}, "real 1"},
        {"layer_background_get_xscale", {Real(999)}, "real 1"},
        {"layer_background_get_sprite", {Real(999)}, "sprite -1"},
        {"layer_background_get_blend", {Real(999)}, "real -1"},
        {"layer_sprite_get_yscale", {Real(999)}, "real 1"},
        {"layer_sprite_get_angle", {Real(999)}, "real -1"},
        {"layer_sprite_get_sprite", {Real(999)}, "real -1"},
        {"layer_sprite_get_alpha", {}, "error: layer_sprite_get_alpha() - wrong number of arguments"},
        {"layer_tile_get_alpha", {Real(999)}, "real 0"},
        {"layer_tile_get_xscale", {Real(999)}, "real 1"},
        {"layer_tile_x", {Real(999)}, "error: \"layer_tile_x\"() - wrong number of arguments"},
        {"layer_text_get_framew", {Real(999)}, "real -1"},
        {"layer_text_get_xscale", {Real(999)}, "real 1"},
        {"layer_text_get_halign", {Real(999)}, "real 0"},
        {"layer_sequence_get_headdir", {Real(999)}, "real 1"},
        {"layer_sequence_x", {Real(999), Real(3)}, "real -1",
         "layer_sequence_x() - invalid sequence element specified"},
        {"layer_background_create", {Str("none"), Real(0)},
         "error: layer_background_create() - could not find specified layer in current room"},
        {"layer_sprite_create", {Str("none"), Real(0), Real(0), Real(0)},
         "error: layer_sprite_create() - could not find specified layer in current room\n"},
        {"layer_tile_create", {Str("none"), Real(0), Real(0), Real(0), Real(0), Real(0), Real(1), Real(1)}, "real -1",
         "layer_tile_create() - could not find specified layer in current room\n"},
        {"layer_text_create", {Str("none"), Real(0), Real(0), Real(0), Str("")},
         "error: layer_textitem_create() - could not find specified layer in current room\n"},
    });
}

// Three elements share one layer and the rows run in order, each seeing the state left by the rows
// before. The blend goes in as -1 and comes back as 4294967295, the same 32 bits read unsigned.
TEST_F(LayerBuiltinsTest, BackgroundsAndSprites)
{
    // The two backgrounds differ in their sprite. With sprite 0 the image index wraps: 7.5 reads
    // back as 3.5 and -0.5 also as 3.5, which fits a wrap over 4 frames. With sprite -1 there is
    // nothing to wrap over and 7.5 stays. The sprite element keeps 7.5 as well, although it shows
    // sprite 0.
    const double bg = Number("layer_background_create", {LayerRef(layer), Real(0)});
    const double sp = Number("layer_sprite_create", {LayerRef(layer), Real(3), Real(4), Real(0)});
    const double bad = Number("layer_background_create", {LayerRef(layer), Real(-1)});
    // The last four rows belong together. layer_sprite_destroy is given the background's id and
    // removes it all the same. The visible setter then writes 0 to an id that is gone, so the
    // getter answers its preset 1, and the exists check answers 0.
    Check({
        {"layer_background_get_blend", {Real(bg)}, "real 4294967295"},
        {"layer_background_get_visible", {Real(bg)}, "real 1"},
        {"layer_background_get_speed", {Real(bg)}, "real 1"},
        {"layer_background_get_index", {Real(bg)}, "real 0"},
        {"layer_background_index", {Real(bg), Real(7.5)}, "real -1"},
        {"layer_background_get_index", {Real(bg)}, "real 3.5"},
        {"layer_background_index", {Real(bg), Real(-0.5)}, "real -1"},
        {"layer_background_get_index", {Real(bg)}, "real 3.5"},
        {"layer_background_index", {Real(bad), Real(7.5)}, "real -1"},
        {"layer_background_get_index", {Real(bad)}, "real 7.5"},
        {"layer_background_blend", {Real(bg), Real(-1)}, "real -1"},
        {"layer_background_get_blend", {Real(bg)}, "real 4294967295"},
        {"layer_background_change", {Real(bg), Real(0)}, "real -1"},
        {"layer_background_get_sprite", {Real(bg)}, "sprite 0"},
        {"layer_sprite_get_x", {Real(sp)}, "real 3"},
        {"layer_sprite_index", {Real(sp), Real(7.5)}, "real 0"},
        {"layer_sprite_get_index", {Real(sp)}, "real 7.5"},
        {"layer_sprite_exists", {LayerRef(layer), Real(sp)}, "real 1"},
        {"layer_sprite_exists", {LayerRef(layer), Real(bg)}, "real 0"},
        {"layer_background_exists", {LayerRef(layer), Real(bg)}, "real 1"},
        {"layer_sprite_destroy", {Real(bg)}, "real -1"},
        {"layer_background_visible", {Real(bg), Real(0)}, "real -1"},
        {"layer_background_get_visible", {Real(bg)}, "real 1"},
        {"layer_background_exists", {LayerRef(layer), Real(bg)}, "real 0"},
    });
    // Without a background named as the layer: the one nearest the tail.
    const CLayerElement* last = layer->elements.tail;
    while (last->kind != LAYER_ELEMENT_BACKGROUND) last = last->prev;
    // The backward walk has no end test, so it needs a background on the layer. The one made with
    // sprite -1 provides it, since the first background was destroyed by the rows above.
    EXPECT_EQ("real " + std::to_string(last->id), Call("layer_background_get_id", {LayerRef(layer)}));
    // A sound reference is the sprite setter's type error; the sprite
    // element's change takes its index.
    EXPECT_NE(std::string::npos, Call("layer_background_sprite", {Real(bad), Ref(REFKIND_SOUND, 2)}).find("error"));
    Call("layer_sprite_change", {Real(sp), Ref(REFKIND_SOUND, 2)});
    EXPECT_EQ("real 2", Call("layer_sprite_get_sprite", {Real(sp)}));
}

TEST_F(LayerBuiltinsTest, ATilemapBeyondTheCellLimitIsRefused)
{
    // The number in the message is built from kTilemapMaxCells, so the expectation follows the
    // constant if the limit changes. The request is for 10000000000 cells, more than 32 bits can
    // count.
    const std::string refused = "error: Tilemap of 100000 x 100000 cells is larger than the limit of " +
                                std::to_string(kTilemapMaxCells) + " cells\n";
    EXPECT_EQ(refused, Call("layer_tilemap_create",
                            {LayerRef(layer), Real(0), Real(0), Real(0), Real(100000), Real(100000)}));
    // A negative size is reported with its own message, not as a map over the limit.
    EXPECT_EQ("error: Invalid tilemap size -4 x 3\n",
              Call("layer_tilemap_create", {LayerRef(layer), Real(0), Real(0), Real(0), Real(-4), Real(3)}));
    // 4096 x 4096 is 16777216 cells, the limit itself, so this shows that the limit is inclusive.
    // A comparison that refused equality would fail here.
    const std::string made = Call("layer_tilemap_create", {LayerRef(layer), Real(0), Real(0), Real(0), Real(4096),
                                                           Real(4096)});
    // The id is handed out at run time, so only the start of the result is compared. Calling rfind
    // with position 0 matches at the very beginning or not at all.
    EXPECT_EQ(0u, made.rfind("tilemap ", 0)) << made;
}

// A creation whose argument raises takes no element from its pool: two
// hundred refused calls make no pool take a new batch.
TEST_F(LayerBuiltinsTest, ACreationThatRaisesTakesNoElement)
{
    const uint32_t kinds[] = {LAYER_ELEMENT_TILEMAP, LAYER_ELEMENT_BACKGROUND, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILE};
    // Runs parallel to kinds: before[i] is the batch size of the pool for kinds[i], taken before
    // the first refused call.
    std::vector<int32_t> before;
    for (uint32_t kind : kinds) before.push_back(LayerPool_BatchSize(kind));
    // One lost element could still fit in the batch a pool already holds and go unseen, so every
    // creation is repeated 200 times before the sizes are compared. Each call has a valid layer
    // and fails on a later argument: the cell count, or a string where a number is expected.
    for (int i = 0; i < 200; ++i) {
        const char* text = "not a number";
        Call("layer_tilemap_create", {LayerRef(layer), Real(0), Real(0), Real(0), Real(100000), Real(100000)});
        Call("layer_background_create", {LayerRef(layer), Str(text)});
        Call("layer_sprite_create", {LayerRef(layer), Str(text), Real(0), Real(0)});
        Call("layer_tile_create", {LayerRef(layer), Real(0), Real(0), Real(0), Str(text), Real(0), Real(8), Real(8)});
    }
    for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(before[i], LayerPool_BatchSize(kinds[i])) << kinds[i];
}

TEST_F(LayerBuiltinsTest, TilemapCellsAndBounds)
{
    // The layer offset adds to the element's own x: 20 + 100 puts the left edge of the map at
    // pixel 120. With tiles 16 wide and 4 columns the map covers 120 up to, but not including,
    // 184. So 135.9 is still column 0, 136 is column 1, and 119.9 and 184 give -1.
    layer->xOffset = 20;
    const std::string ref =
        Call("layer_tilemap_create", {LayerRef(layer), Real(100), Real(0), Real(0), Real(4), Real(3)});
    // The result text ends in the element id after its last space, for example "tilemap 12". The
    // id is wrapped as a tilemap reference again, so the calls below get the kind of value a
    // script would hold.
    const RValue map = Ref(REFKIND_TILEMAP, std::stoi(ref.substr(ref.rfind(' '))));
    // Tile 10 is refused until the map's mask is 7; then 10 & 7 is 2, which is within the set. The
    // mask serves the range check only: the cell stores the whole word, so tilemap_get answers 10.
    // In the same way 0x80000001 keeps its top bit and reads back as the unsigned 2147483649.
    Check({
        {"tilemap_set", {map, Real(1), Real(4), Real(0)}, "bool 0"},
        {"tilemap_set", {map, Real(1), Real(0), Real(-1)}, "bool 0"},
        {"tilemap_set", {map, Real(10), Real(0), Real(0)}, "bool 0",
         "tilemap_set() - tile index outside tile set size\n"},
        {"tilemap_set", {map, Real(1), Real(0)}, "error: tilemap_set() - wrong number of arguments\n"},
        {"tilemap_set_mask", {map, Real(7)}, "real -1"},
        {"tilemap_set", {map, Real(10), Real(0), Real(0)}, "bool 1"},
        {"tilemap_get", {map, Real(0), Real(0)}, "real 10"},
        {"tilemap_get", {map, Real(4), Real(0)}, "real -1"},
        {"tilemap_set", {map, Real(0x80000001), Real(1), Real(0)}, "bool 1"},
        {"tilemap_get", {map, Real(1), Real(0)}, "real 2147483649"},
        {"tilemap_get_cell_x_at_pixel", {map, Real(120), Real(5)}, "real 0"},
        {"tilemap_get_cell_x_at_pixel", {map, Real(135.9), Real(5)}, "real 0"},
        {"tilemap_get_cell_x_at_pixel", {map, Real(136), Real(5)}, "real 1"},
        {"tilemap_get_cell_x_at_pixel", {map, Real(119.9), Real(5)}, "real -1"},
        {"tilemap_get_cell_x_at_pixel", {map, Real(120 + 64), Real(5)}, "real -1"},
        {"tilemap_get_at_pixel", {map, Real(137), Real(5)}, "real 2147483649"},
        {"tilemap_get_global_mask", {}, "real 2147483647"},
        {"tilemap_get_frame", {Real(999)}, "real -1", "tilemap_get_frame() - couldn't find specified tilemap\n"},
        {"draw_tilemap", {Real(999), Real(0), Real(0)}, "real -1",
         "draw_tilemap() - couldn't find specified tilemap\n"},
        {"draw_tile", {Real(0), Real(10), Real(0), Real(0), Real(0)}, "real -1",
         "draw_tile() - tile index outside tile set count\n"},
        {"tilemap_get_tile_width", {map}, "real 16"},
    });
    // Resizing keeps the top-left block; sizes below 1 become 1.
    Check({{"tilemap_set_width", {map, Real(6)}, "real -1"},
           {"tilemap_get", {map, Real(0), Real(0)}, "real 10"},
           {"tilemap_get", {map, Real(5), Real(0)}, "real 0"},
           {"tilemap_set_width", {map, Real(0)}, "real -1"},
           {"tilemap_get_width", {map}, "real 1"},
           {"tilemap_get", {map, Real(0), Real(0)}, "real 10"}});
    // A destroyed tilemap stops counting as one in the same step.
    Check({{"layer_tilemap_destroy", {map}, "real -1"}, {"tilemap_get_width", {map}, "real -1"}});
}

TEST_F(LayerBuiltinsTest, TilemapsWithoutCellsAndOversizedOnes)
{
    // A width of 0 is accepted by the creation, unlike the negative width further down, and gives
    // a usable reference to a map without cells. The height of 3 is not kept either: the message
    // reports 0 by 0.
    const std::string ref =
        Call("layer_tilemap_create", {LayerRef(layer), Real(0), Real(0), Real(0), Real(0), Real(3)});
    const RValue empty = Ref(REFKIND_TILEMAP, std::stoi(ref.substr(ref.rfind(' '))));
    // A map without cells is handled in two ways: tilemap_set answers false with a message, while
    // draw_tilemap and tilemap_get_at_pixel raise. For the oversized map, 65536 * 65536 is 2 to
    // the 32nd, which a 32-bit product would wrap to 0 and so let pass under the limit.
    Check({
        {"tilemap_set", {empty, Real(1), Real(0), Real(0)}, "bool 0",
         "tilemap_set() - tilemap is 0 by 0, not setting anything\n"},
        {"draw_tilemap", {empty, Real(0), Real(0)}, "error: draw_tilemap() - tilemap element corrupted"},
        {"tilemap_get_at_pixel", {empty, Real(0), Real(0)},
         "error: tilemap_get_at_pixel() - tilemap element corrupted"},
        // 65536 × 65536 cells overflow 32 bits: refused before any allocation.
        {"layer_tilemap_create", {LayerRef(layer), Real(0), Real(0), Real(0), Real(65536), Real(65536)},
         "error: Tilemap of 65536 x 65536 cells is larger than the limit of 16777216 cells\n"},
        {"layer_tilemap_create", {LayerRef(layer), Real(0), Real(0), Real(0), Real(-2), Real(3)},
         "error: Invalid tilemap size -2 x 3\n"},
    });
}

TEST_F(LayerBuiltinsTest, TileWords)
{
    // A tile word holds the tile index in its low 19 bits and flags near the top. Reading 524288 |
    // 5 drops bit 19 and gives 5, yet tile_set_index lets 524288 through. Flip adds 0x20000000, so
    // 3 becomes 536870915. A switch value of 0.6 sets a flag while 0.5 does not. Emptying
    // 0x10000007 clears the index and keeps the flag, and a word with flags but index 0 counts as
    // empty.
    Check({
        {"tile_set_index", {Real(0), Real(524288)}, "real 524288"},
        {"tile_get_index", {Real(524288 | 5)}, "real 5"},
        {"tile_get_empty", {Real(0x20000000)}, "real 1"},
        {"tile_set_flip", {Real(3), Real(0.6)}, "real 536870915"},
        {"tile_set_mirror", {Real(3), Real(0.5)}, "real 3"},
        {"tile_get_rotate", {Real(0x40000000)}, "real 1"},
        {"tile_set_empty", {Real(0x10000007)}, "real 268435456"},
        {"tile_get_flip", {}, "error: tilemap_tile_get_flip() - wrong number of arguments"},
        {"tile_set_rotate", {}, "error: tile_set_rotate() - wrong number of arguments"},
        {"tilemap_set_global_mask", {Real(-1)}, "real -1"},
        {"tilemap_get_global_mask", {}, "real 4294967295"},
    });
}

TEST_F(LayerBuiltinsTest, LegacyTiles)
{
    const double tile = Number("layer_tile_create", {LayerRef(layer), Real(5), Real(6), Real(0), Real(1), Real(2),
                                                     Real(3), Real(4)});
    // A text element on the same layer, used below as an id of the wrong kind for the tile
    // built-ins.
    const double text = Number("layer_text_create", {LayerRef(layer), Real(0), Real(0), Real(-1 + 1), Str("t")});
    // With one argument layer_tile_exists accepts the text's id, but with a layer given it also
    // looks at the kind and answers 0. The region setter leaves the text alone and answers -1.
    // Visibility treats 0.5 as true, unlike the tile word flags, where 0.5 counts as false.
    Check({
        {"layer_tile_get_region", {Real(tile)}, "array [real 1] [real 2] [real 3] [real 4]"},
        {"layer_tile_get_alpha", {Real(tile)}, "real 1"},
        {"layer_tile_visible", {Real(tile), Real(0)}, "real -1"},
        {"layer_tile_get_visible", {Real(tile)}, "real 0"},
        {"layer_tile_visible", {Real(tile), Real(0.5)}, "real -1"},
        {"layer_tile_get_visible", {Real(tile)}, "real 1"},
        {"layer_tile_blend", {Real(tile), Real(-1)}, "real -1"},
        {"layer_tile_get_blend", {Real(tile)}, "real 4294967295"},
        {"layer_tile_region", {Real(text), Real(9), Real(9), Real(9), Real(9)}, "real -1"},
        {"layer_tile_exists", {Real(text)}, "real 1"},
        {"layer_tile_exists", {LayerRef(layer), Real(text)}, "real 0"},
        {"layer_tile_exists", {}, "error: layer_tile_exists() - takes one or two parameters"},
    });
}

TEST_F(LayerBuiltinsTest, SequenceElements)
{
    // The length of 30 is the upper bound for the head position in the rows below.
    const int32_t seq = Sequence_Add("seq_a", 30);
    const double e = Number("layer_sequence_create", {LayerRef(layer), Real(1), Real(2), Real(seq)});
    // The element itself is needed as well as its id, because the changed mask and the instance id
    // are read from it directly.
    auto* element = static_cast<CLayerSequenceElement*>(Layer_FindElement(room, static_cast<int32_t>(e), nullptr));
    // The head position is clamped to 0 up to the length: -5 reads as 0 and 99 as 30, and after
    // NaN the reading is 0 and not NaN. A direction of 0 reads as forward, 1. The -3 set
    // afterwards stays in force for the replay further down.
    Check({
        {"layer_sequence_headpos", {Real(e), Real(-5)}, "real -1"},
        {"layer_sequence_get_headpos", {Real(e)}, "real 0"},
        {"layer_sequence_headpos", {Real(e), Real(NAN)}, "real -1"},
        {"layer_sequence_get_headpos", {Real(e)}, "real 0"},
        {"layer_sequence_headpos", {Real(e), Real(99)}, "real -1"},
        {"layer_sequence_get_headpos", {Real(e)}, "real 30"},
        {"layer_sequence_headdir", {Real(e), Real(0)}, "real -1"},
        {"layer_sequence_get_headdir", {Real(e)}, "real 1"},
        {"layer_sequence_headdir", {Real(e), Real(-3)}, "real -1"},
        {"layer_sequence_get_length", {Real(e)}, "real 30"},
        {"layer_sequence_exists", {LayerRef(layer), Undefined()}, "real 0"},
        {"layer_sequence_exists", {LayerRef(layer), Real(e)}, "real 1"},
        {"sequence_instance_exists", {Real(seq)}, "bool 1"},
        {"layer_sequence_create", {LayerRef(layer), Real(0), Real(0), Str("none")},
         "error: layer_sequence_create() - couldn't find specified sequence\n"},
    });
    // The whole mask is compared, so a setter above that marked any other bit would fail here too.
    // The constant must be 64 bits wide, since shifting a 32-bit 1 by 48 is undefined.
    EXPECT_EQ(1ull << 48, element->changed);
    // The finished state is forced so that play has to restart the sequence. The direction is
    // still negative, so the restart is at the far end: the head goes to 29, one below the length
    // of 30.
    SequenceInstance_Get(element->instanceId)->finished = true;
    Call("layer_sequence_play", {Real(e)});
    EXPECT_EQ("real 29", Call("layer_sequence_get_headpos", {Real(e)}));
    // Made in a room that does not run: no instance until that room starts.
    CRoom other;
    CRoom* savedTemplate = nullptr;
    // Slot 0 must exist before it can be borrowed. If the table was empty, the saved pointer is
    // the null that resize put there, and that null is restored at the end.
    if (g_Rooms.templates.empty()) g_Rooms.templates.resize(1);
    savedTemplate = g_Rooms.templates[0];
    // The table now points at a local room, so the old entry must be back before this test
    // returns.
    g_Rooms.templates[0] = &other;
    Layer_Create(&other, 0, "far", LAYER_KIND_ROOM);
    // From here the layer name "far" is looked up in the borrowed room instead of the running one.
    Call("layer_set_target_room", {Real(0)});
    const double far = Number("layer_sequence_create", {Str("far"), Real(0), Real(0), Str("seq_a")});
    EXPECT_EQ("real -1", Call("layer_sequence_get_headpos", {Real(far)}));
    Call("layer_reset_target_room", {});
    // The target room is reset first, so no built-in still works on this room when its layers go.
    // The layers are cleared while the table entry and the room are both still valid.
    Layer_ClearRoomLayers(&other);
    g_Rooms.templates[0] = savedTemplate;
    // Destroyed in the running room: gone for the getters, still counted.
    Check({{"layer_sequence_destroy", {Real(e)}, "real -1"},
           {"layer_sequence_exists", {LayerRef(layer), Real(e)}, "real 0"},
           {"sequence_instance_exists", {Real(seq)}, "bool 1"}});
    // Sequences are kept outside the room, so they are freed here and do not shift the indices of
    // sequences that later tests add.
    Sequence_FreeAll();
}

TEST_F(LayerBuiltinsTest, TextElements)
{
    const double t = Number("layer_text_create", {LayerRef(layer), Real(5), Real(6), Real(0), Str("hello")});
    // The alignment getters answer an int32 when the element exists, where the other numeric
    // getters here answer a real. The blend keeps all 32 bits: 0x12345678 comes back as 305419896.
    // A missing text gives 16777215, which is 0xFFFFFF. Valid fonts run from 0 to Font_Count() -
    // 1, so the count itself is the first index refused.
    Check({
        {"layer_text_get_text", {Real(t)}, "string hello"},
        {"layer_text_halign", {Real(t), Real(2)}, "real 0"},
        {"layer_text_valign", {Real(t), Real(1)}, "real 0"},
        {"layer_text_get_halign", {Real(t)}, "int32 2"},
        {"layer_text_get_valign", {Real(t)}, "int32 1"},
        {"layer_text_blend", {Real(t), Real(0x12345678)}, "real -1"},
        {"layer_text_get_blend", {Real(t)}, "real 305419896"},
        {"layer_text_get_blend", {Real(999)}, "real 16777215"},
        {"layer_text_text", {Real(t), Str("bye")}, "real 0"},
        {"layer_text_get_text", {Real(t)}, "string bye"},
        {"layer_text_get_x", {Real(t)}, "real 5"},
        // Missing arguments read as undefined: the getters' type error.
        {"layer_text_x", {Real(t)},
         "error: layer_text_x argument 2 incorrect type (undefined) expecting a Number (QZGF)"},
        {"layer_text_get_x", {},
         "error: layer_text_get_x argument 1 incorrect type (undefined) expecting a Number (QZGI32)"},
        {"layer_text_create", {LayerRef(layer), Real(0), Real(0), Real(Font_Count()), Str("")},
         "error: layer_text_create argument 4 invalid reference to (font) - requested " + std::to_string(Font_Count()) +
             " max is " + std::to_string(Font_Count())},
        {"layer_text_create", {LayerRef(layer)}, "error: layer_textitem_create() - wrong number of arguments"},
    });
}

}  // namespace
}  // namespace element_builtins_test
}  // namespace layer_builtins_test

namespace layer_builtins_test {
namespace element_builtins_test {
namespace {

// On a UI layer the position and scale go to the element's source; one
// made there by script has none and keeps its own.
TEST_F(LayerBuiltinsTest, TextElementsOnUiLayers)
{
    CLayer* ui = Layer_Create(room, 0, "ui", LAYER_KIND_VIEW_UI);
    const double own = Number("layer_text_create", {LayerRef(ui), Real(1), Real(2), Real(0), Str("a")});
    // The creation answers only an id, so the element is looked up in order to attach a source to
    // it by hand.
    auto* sourced = static_cast<CLayerTextElement*>(Layer_FindElement(
        room, static_cast<int32_t>(Number("layer_text_create", {LayerRef(ui), Real(1), Real(2), Real(0), Str("b")})),
        nullptr));
    CUITextSource source;
    sourced->source = &source;
    // For the sourced text, x is written to the source and read back from it, giving 40. The scale
    // is written to the source too, but its getter answers the element's own value, still 1. The
    // text without a source reads back its own x.
    Check({
        {"layer_text_x", {Real(own), Real(30)}, "real 0"},
        {"layer_text_get_x", {Real(own)}, "real 30"},
        {"layer_text_x", {Real(sourced->id), Real(40)}, "real 0"},
        {"layer_text_get_x", {Real(sourced->id)}, "real 40"},
        {"layer_text_xscale", {Real(sourced->id), Real(3)}, "real 0"},
        {"layer_text_get_xscale", {Real(sourced->id)}, "real 1"},
    });
    EXPECT_EQ(40, source.x);
    // The element keeps the x it was created with, which shows that the setter wrote to the source
    // instead of to both places.
    EXPECT_EQ(1, sourced->x);
    EXPECT_EQ(3, source.xScale);
    // The source is a local object while the element lives on in the room, so the pointer must be
    // cleared before the source goes out of scope.
    sourced->source = nullptr;
}

// Elements made and changed by the built-ins go through the saved-game
// layer record whole.
TEST_F(LayerBuiltinsTest, MadeElementsSurviveTheLayerRecord)
{
    const double bg = Number("layer_background_create", {LayerRef(layer), Real(0)});
    Call("layer_background_blend", {Real(bg), Real(0x123456)});
    const double sp = Number("layer_sprite_create", {LayerRef(layer), Real(3), Real(4), Real(0)});
    Call("layer_sprite_angle", {Real(sp), Real(30)});
    const std::string ref =
        Call("layer_tilemap_create", {LayerRef(layer), Real(8), Real(0), Real(0), Real(3), Real(2)});
    const RValue map = Ref(REFKIND_TILEMAP, std::stoi(ref.substr(ref.rfind(' '))));
    // The mask has to come before the cell: tile 10 is outside the tile set until the mask reduces
    // it to 2.
    Call("tilemap_set_mask", {map, Real(7)});
    // Combines an index with the flip bit, so the record must carry the full word and not just the
    // index.
    Call("tilemap_set", {map, Real(10 | 0x20000000), Real(2), Real(1)});
    const double tile = Number("layer_tile_create", {LayerRef(layer), Real(5), Real(6), Real(0), Real(1), Real(2),
                                                     Real(3), Real(4)});
    Call("layer_tile_blend", {Real(tile), Real(-1)});

    // Starts at 16 bytes and grows as the record is written, so no size has to be worked out
    // beforehand.
    IBuffer buffer(16, BUFFER_GROW, 1);
    Layer_WriteToBuffer(layer, &buffer);
    // Writing leaves the position at the end of the record, and reading starts from the current
    // position, so it is set back to the start.
    buffer.m_position = 0;
    CRoom loaded;
    ASSERT_TRUE(Layer_ReadFromBuffer(&loaded, &buffer, false));
    const CLayer* copy = loaded.layers->layers.head;
    ASSERT_NE(nullptr, copy);
    // Collects one bit for each element kind met in the loop. Without it an element lost on the
    // way would skip its check and the test would still pass.
    int32_t kinds = 0;
    for (const CLayerElement* e = copy->elements.head; e; e = e->next) {
        kinds |= 1 << e->kind;
        if (e->kind == LAYER_ELEMENT_BACKGROUND) {
            EXPECT_EQ(0x123456u, static_cast<const CLayerBackgroundElement*>(e)->settings->blend);
        }
        if (e->kind == LAYER_ELEMENT_SPRITE) {
            EXPECT_EQ(30, static_cast<const CLayerSpriteElement*>(e)->angle);
        }
        if (e->kind == LAYER_ELEMENT_TILE) {
            EXPECT_EQ(0xFFFFFFFFu, static_cast<const CLayerTileElement*>(e)->blend);
        }
        if (e->kind != LAYER_ELEMENT_TILEMAP) continue;
        const auto* m = static_cast<const CLayerTilemapElement*>(e);
        EXPECT_EQ(7u, m->mask);
        // The width is the row stride of the cell array. It must be right before the next line
        // indexes with it, hence an assertion that stops the test.
        ASSERT_EQ(3, m->width);
        // Column 2 of row 1 in a map 3 wide is cell 2 + 1 * 3 = 5.
        EXPECT_EQ(10u | 0x20000000u, m->cells[2 + 3]);
    }
    // Equality demands all four kinds and also fails if the record brought back an element of
    // another kind.
    EXPECT_EQ(1 << LAYER_ELEMENT_BACKGROUND | 1 << LAYER_ELEMENT_SPRITE | 1 << LAYER_ELEMENT_TILEMAP |
                  1 << LAYER_ELEMENT_TILE,
              kinds);
    Layer_ClearRoomLayers(&loaded);
}

// Through the target room the built-ins reach a room template: its tile
// cells leave the data file image on first touch, and a text from the file
// is replaced without freeing it.
TEST_F(LayerBuiltinsTest, ATemplateReachedThroughTheTargetRoom)
{
    ASSERT_FALSE(g_Rooms.templates.empty());
    Call("layer_set_target_room", {Real(0)});
    // The lookups below pass Layer_GetTargetRoom(), so it must first be certain that this is the
    // template itself and not the running room.
    ASSERT_EQ(g_Rooms.templates[0], Layer_GetTargetRoom());
    const std::string ref = Call("layer_tilemap_get_id", {Str("far_tiles")});
    ASSERT_NE("tilemap -1", ref);
    const RValue map = Ref(REFKIND_TILEMAP, std::stoi(ref.substr(ref.rfind(' '))));
    const auto* element = static_cast<CLayerTilemapElement*>(
        Layer_FindElement(Layer_GetTargetRoom(), static_cast<int32_t>(map.i64), nullptr));
    // Looking the tilemap up by layer name was enough to move its cells out of the file image,
    // before any cell was read or written.
    EXPECT_FALSE(Layer_InImage(element->cells));
    const double text = Number("layer_text_get_id", {Str("far_assets"), Str("CAPTION")});
    const auto* caption = static_cast<CLayerTextElement*>(
        Layer_FindElement(Layer_GetTargetRoom(), static_cast<int32_t>(text), nullptr));
    // The pointer is kept from before the replacements so that the file's text can be read again
    // at the end.
    const char* fromFile = caption->text;
    EXPECT_TRUE(Layer_InImage(fromFile));
    // The first read finds the file's value 6, so the move out of the image kept the contents, and
    // the write of 9 shows that the new cells can be changed. The text is set twice because the
    // cases differ: "first" replaces the text in the image, "second" replaces one that the setter
    // itself stored.
    Check({
        {"tilemap_get", {map, Real(1), Real(1)}, "real 6"},
        {"tilemap_set", {map, Real(9), Real(1), Real(1)}, "bool 1"},
        {"tilemap_get", {map, Real(1), Real(1)}, "real 9"},
        {"layer_text_get_text", {Real(text)}, "string from the file"},
        {"layer_text_text", {Real(text), Str("first")}, "real 0"},
        {"layer_text_text", {Real(text), Str("second")}, "real 0"},
        {"layer_text_get_text", {Real(text)}, "string second"},
    });
    // Sequence elements there, from the file or made by name, get their
    // instances when the room starts: until then the instance getters miss.
    const CLayer* assets = Layer_FindByName(Layer_GetTargetRoom(), "far_assets");
    // The walk needs a sequence element on far_assets and has no end test, so the data file must
    // supply one.
    const CLayerElement* fileSequence = assets->elements.head;
    while (fileSequence->kind != LAYER_ELEMENT_SEQUENCE) fileSequence = fileSequence->next;
    const double made = Number("layer_sequence_create", {Str("far_assets"), Real(0), Real(0), Str("seq_file")});
    for (const double e : {static_cast<double>(fileSequence->id), made}) {
        EXPECT_EQ("real -1", Call("layer_sequence_get_headpos", {Real(e)}));
        EXPECT_EQ("real -1", Call("layer_sequence_get_length", {Real(e)}));
    }
    // The position belongs to the element and not to an instance, so it can be read before the
    // room starts. The sequence index is already resolved as well.
    EXPECT_EQ("real 5", Call("layer_sequence_get_x", {Real(fileSequence->id)}));
    EXPECT_EQ(0, static_cast<const CLayerSequenceElement*>(fileSequence)->sequenceIndex);
    // Still readable after both replacements, so neither of them freed or overwrote the image.
    EXPECT_STREQ("from the file", fromFile);
    // Must come before the getters below, which are meant to find elements in the running room and
    // no longer in the template.
    Call("layer_reset_target_room", {});
    // Once the room starts from the template, its element plays.
    Layer_CopyRoomLayers(room, g_Rooms.templates[0]);
    // Comes after the copy, because it gives instances to the sequence elements the room holds by
    // then. Only after this does the length getter answer 12 instead of -1.
    Layer_RoomStartCreateRuntime(room);
    const CLayer* started = Layer_FindByName(room, "far_assets");
    // The element is searched for again in the running room, since the earlier pointer belongs to
    // the template.
    const CLayerElement* playing = started->elements.head;
    while (playing->kind != LAYER_ELEMENT_SEQUENCE) playing = playing->next;
    EXPECT_EQ("real 12", Call("layer_sequence_get_length", {Real(playing->id)}));
    EXPECT_EQ("bool 1", Call("sequence_instance_exists", {Real(0)}));
    Sequence_FreeAll();
}

TEST_F(LayerBuiltinsTest, TileSetTextureQueries)
{
    const CBackground* set = Background_Get(0);
    ASSERT_NE(nullptr, set);
    ASSERT_NE(nullptr, set->pageEntry);
    const TPE* e = reinterpret_cast<const TPE*>(set->pageEntry);
    // Without a page the default coordinates.
    EXPECT_EQ("array [real 0] [real 0] [real 1] [real 1] [real 0] [real 0] [real 1] [real 1]",
              Call("tileset_get_uvs", {Real(0)}));
    // The tile set's entry names a page by number, and only the slot with that number will do. The
    // test therefore needs a texture table whose next slot is exactly this one, and stops if it
    // gets another.
    ASSERT_EQ(e->texturePage, GR_Texture_AllocSlot());
    TexturePage* page = GR_Texture_Entry(e->texturePage);
    // The two sides differ so that a swap of width and height would show in the results. Both are
    // powers of two, so 1/128 and 1/64 are exact as floats and rounding does not blur the
    // comparison.
    page->actualWidth = 128, page->actualHeight = 64;
    const float tu = 1.0f / static_cast<float>(page->actualWidth), tv = 1.0f / static_cast<float>(page->actualHeight);
    // Formats a number with up to ten significant digits, so that the expected text can be
    // compared with the text of the result.
    auto shown = [](double d) {
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", d);
        return std::string(text);
    };
    // The first four values are left, top, right and bottom in page fractions: a left edge at
    // pixel 32 would give 32 / 128 = 0.25. The last four stay at the defaults seen before the page
    // existed.
    EXPECT_EQ("array [real " + shown(e->x * tu) + "] [real " + shown(e->y * tv) + "] [real " +
                  shown((e->x + e->w) * tu) + "] [real " + shown((e->y + e->h) * tv) +
                  "] [real 0] [real 0] [real 1] [real 1]",
              Call("tileset_get_uvs", {Real(0)}));
    for (const char* name : {"tileset_get_uvs", "tileset_get_texture"})
        EXPECT_EQ("error: Trying to get texture from non-existing tileset.", Call(name, {Real(3)})) << name;
    // Only the absence of an error is checked, because the texture value itself is not fixed by
    // this test.
    EXPECT_EQ(std::string::npos, Call("tileset_get_texture", {Real(0)}).find("error"));
    // Gives the slot back, so that a later test starts numbering its texture pages from an empty
    // table again.
    GR_Texture_ClearTable();
}

}  // namespace
}  // namespace element_builtins_test
}  // namespace layer_builtins_test
