// Random calls of the layer built-ins.
#include "builder/LayerBuiltinsFuzz.h"

#include "builder/GameBuilder.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "core/Error.h"
#include "draw/Font.h"
#include "draw/Sprite.h"
#include "layers/Layer.h"
#include "sequences/Sequence.h"
#include "startup/ChunkLoop.h"
#include "startup/Tileset.h"
#include "startup/WadFile.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Deals the input out byte by byte. Past the end Byte gives 0, so a call that is half built when
// the input runs out is completed with zeros.
class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint32_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Both ends are included, and hi must not be below lo. Pick(-2, 20) takes the byte modulo 23,
    // so byte 25 gives 2 - 2 = 0.
    int32_t Pick(int32_t lo, int32_t hi)
    {
        return lo + static_cast<int32_t>(Byte() % static_cast<uint32_t>(hi - lo + 1));
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

BuiltGame g_game;
int32_t g_first = 0, g_count = 0;  // the layer built-ins' range of the table

GameDescription SmallGame()
{
    GameDescription game;
    GameSpriteDesc s;
    s.name = "spr";
    s.width = s.height = 8;
    s.frames.assign(3, std::vector<uint32_t>(64, ~0u));
    game.sprites = {s};
    GameBackgroundDesc b;
    b.name = "ts";
    b.tileWidth = b.tileHeight = 8;
    b.columns = 2, b.frameCount = 1, b.tileCount = 4;
    b.frames = {0, 1, 2, 3};
    game.backgrounds = {b};
    GameFontDesc f;
    f.name = "fnt";
    game.fonts = {f};
    return game;
}

// The game is built once; each input loads it afresh and frees it after.
bool SetupLayerGame()
{
    // A failed build is remembered as well: later calls return false at once and do not try again.
    static bool done = false, built = false;
    if (!done) {
        done = true;
        Thread_MarkMainThread();
        std::string error;
        built = Game_Build(SmallGame(), &g_game, &error);
        // The counts before and after registration bracket the layer built-ins: 100 before and 180
        // after would give ids 100 to 179. Nothing else may be registered between the two counts.
        g_first = Function_Count();
        InitLayerFunctions();
        g_count = Function_Count() - g_first;
    }
    if (!built) return false;
    Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
    Load_SetChunkOwner(Wad_Tag("FONT"), FONT_Load);
    // Done for each input, because Unload releases the image after every run.
    WadFile_SetImage(g_game.bytes.data(), g_game.bytes.size());
    return Code_Load() && LoadGameData();
}

void Unload()
{
    Sequence_FreeAll();
    Sprite_FreeAll();
    Font_FreeAll();
    Background_FreeAll();
    LoadCheck_Unload();
}

// UI layers outlive their room: they are gathered and destroyed too.
void ClearLayers(CRoom* room)
{
    Layer_ProcessPendingRemovals(room);
    Layer_ClearRoomLayers(room);
    // The scratch room takes over the carried layers so that they can be destroyed through a room
    // of their own. The loop below destroys the list's head until none is left, so it relies on
    // Layer_Destroy unlinking that head.
    CRoom scratch;
    Layer_AttachCarriedLayers(&scratch);
    while (scratch.layers && scratch.layers->layers.head) Layer_Destroy(&scratch, scratch.layers->layers.head->id);
    Layer_ClearRoomLayers(&scratch);
}

// "a" and "hud_gui_layer" match layers that Populate makes, "B" differs from its "b" only in case,
// and "5" is a number in text form. Value picks by index 0 to 5, so a change in length needs that
// range changed too.
const char* const kNames[] = {"a", "B", "none", "5", "", "hud_gui_layer"};

// Picks 0 to 5 give the special kinds; 6 to 11 all give small numbers, with halves only for 6.
// There a byte of 5 gives (5 - 2) / 2 = 1.5. The value may own a string, so the caller has to free
// it.
RValue Value(ByteSource& in)
{
    RValue v{};
    const int32_t pick = in.Pick(0, 11);
    switch (pick) {
    case 0: RValue_InitString(&v, kNames[in.Pick(0, 5)]); return v;
    case 1: v.kind = RV_UNDEFINED; return v;
    case 2: v.real = std::numeric_limits<double>::quiet_NaN(); return v;
    // Both lie outside the 32-bit integers: -2147483649 is one below their minimum, and 1e300 is
    // too large for 64 bits as well.
    case 3: v.real = in.Pick(0, 1) ? 1e300 : -2147483649.0; return v;
    case 4: {
        static const int32_t kKinds[] = {REFKIND_LAYER, REFKIND_TILEMAP, REFKIND_SPRITE, REFKIND_FONT, REFKIND_SOUND};
        v.i64 = RefKind_MakeHandle(kKinds[in.Pick(0, 4)], in.Pick(-1, 12));
        v.kind = RV_REF;
        return v;
    }
    case 5: v.real = in.Pick(0, 1), v.kind = RV_BOOL; return v;
    default: v.real = in.Pick(-2, 20) / (pick == 6 ? 2.0 : 1.0); return v;
    }
}

void Populate(CRoom* room)
{
    CLayer* a = Layer_Create(room, 0, "a", LAYER_KIND_ROOM);
    Layer_Create(room, 5, "b", LAYER_KIND_ROOM);
    Layer_Create(room, -5, "hud_gui_layer", LAYER_KIND_VIEW_UI);
    CLayerTilemapElement* map = LayerPool_AllocTilemapElement();
    map->width = 3, map->height = 2, map->tileSet = 0;
    // One cell for each tile of the 3 by 2 map. The count must follow width and height if those
    // change.
    map->cells = static_cast<uint32_t*>(std::calloc(6, sizeof(uint32_t)));
    Layer_AddElementNewId(room, a, map, true);
    Layer_AddElementNewId(room, a, LayerPool_AllocSpriteElement(), true);
    Layer_AddElementNewId(room, a, LayerPool_AllocBackgroundElement(), true);
    Layer_AddElementNewId(room, a, LayerPool_AllocTileElement(), true);
    CLayerTextElement* text = LayerPool_AllocTextElement();
    text->text = strdup("t");
    Layer_AddElementNewId(room, a, text, true);
    CLayerSequenceElement* sequence = LayerPool_AllocSequenceElement();
    // Meant to name the sequence that the run adds just before it calls Populate, so that order
    // matters.
    sequence->sequenceIndex = 0;
    Layer_AddElementNewId(room, a, sequence, true);
}

void CallOne(ByteSource& in)
{
    const int32_t id = g_first + in.Pick(0, g_count - 1);
    const FunctionEntry* f = Function_GetEntry(id);
    // An entry with argc 2 gets 0 to 3 arguments, and one with argc -1 always gets none.
    const int32_t argc = in.Pick(0, f->argc + 1);
    std::vector<RValue> args(static_cast<size_t>(argc));
    for (RValue& a : args) a = Value(in);
    RValue result{};
    // Set before the call so that the free below finds a valid value even when the built-in throws
    // without having written a result.
    result.kind = RV_UNDEFINED;
    try {
        Function_Call(id, result, nullptr, nullptr, argc, args.data());
    } catch (const ZAVOZIrorezedu&) {
    }
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
}

}  // namespace

void LayerBuiltinsFuzz_Run(const uint8_t* data, size_t size)
{
    if (SetupLayerGame()) {
        Sequence_Add("seq", 20);
        ByteSource in(data, size);
        // Read before Room_Running, which may make a room; afterwards the two cases could not be
        // told apart.
        const bool bareRoom = !g_World.room;
        CRoom* room = Room_Running();
        Populate(room);
        // The cap bounds the work for long inputs. More is checked only between calls, so the last
        // call may run on zeros.
        for (int32_t k = 0; k < 64 && in.More(); ++k) CallOne(in);
        ClearLayers(room);
        // A room made here goes again, with the instances the calls made.
        if (bareRoom) Instance_DeleteAll();
    }
    // Reached after a failed setup too, so it has to cope with a load that stopped part-way.
    Unload();
    // The calls can change these globals; putting them back lets the next input start from the
    // same state.
    Layer_SetTargetRoom(-1);
    g_TilemapGlobalMask = 0x7FFFFFFF;
}
