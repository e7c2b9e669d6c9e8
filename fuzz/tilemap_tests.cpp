// The tilemap tests with hostile input: tile sets of any tile size, frame
// count, animation table and sprite (precise or not, random masks, none),
// maps of random size, cells, masks, frame and offset, and coordinates that
// are NaN, infinite or huge, into the point, rectangle, ellipse, line and
// instance tests and into the collision built-ins with tilemap targets.
// Errors they raise are expected; reads outside the cells, the animation
// table or a mask, and endless walks, are not.
#include "builder/GameBuilder.h"
#include "core/EngineThread.h"
#include "core/Error.h"
#include "draw/DrawBuiltins.h"
#include "draw/Sprite.h"
#include "layers/Layer.h"
#include "layers/TilemapCollision.h"
#include "startup/ChunkLoop.h"
#include "startup/Tileset.h"
#include "startup/WadFile.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/InstanceBuiltins.h"
#include "world/Instance.h"
#include "world/TilemapTests.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Turns one input into a small game, then into up to twelve collision queries against it.
// ByteSource hands out the bytes in order, so the sequence of draws gives each byte its meaning:
// sprites, tile sets, map, instance, then probes. BuildAndLoad sends the generated game through
// the builder and the loaders, Tilemap hangs a map in the running room, and Probe picks a test for
// each round. The loaded game is global state, so the entry point tears it down before the next
// input.
class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Reads big-endian. Past the end zeros shift in, so a short input still describes a complete
    // game: Pick then gives lo, Flag false and Coordinate NaN.
    uint32_t Word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | (at_ < size_ ? data_[at_++] : 0);
        return v;
    }
    // Both ends are included and hi must not be below lo. Pick(-1, 2) turns a word of 7 into -1 +
    // 7 % 4 = 2.
    int32_t Pick(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Word() % static_cast<uint32_t>(hi - lo + 1)); }
    bool Flag() { return Word() & 1; }
    // Mostly small positions near the map, some of the hostile ones.
    float Coordinate()
    {
        static const float kHostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 3e38f, -0.0f};
        // The low three bits choose the kind, the rest the value: 8001 leaves 1, so it gives 1000
        // / 8 - 60 = 65. Ordinary results run from -60 to 189.875 in steps of an eighth.
        const uint32_t w = Word();
        if (w % 8 == 0) return kHostile[(w >> 3) % std::size(kHostile)];
        return static_cast<float>(static_cast<int32_t>(w >> 3) % 2000) / 8.0f - 60.0f;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

GameSpriteDesc Sprite(ByteSource& in, const char* name)
{
    GameSpriteDesc s;
    s.name = name;
    s.width = in.Pick(1, 48), s.height = in.Pick(1, 24);
    s.bboxLeft = in.Pick(0, s.width - 1), s.bboxTop = in.Pick(0, s.height - 1);
    // Drawn from the left and top edges upwards, so the box is never empty and stays inside the
    // sprite.
    s.bboxRight = in.Pick(s.bboxLeft, s.width - 1), s.bboxBottom = in.Pick(s.bboxTop, s.height - 1);
    s.originX = in.Pick(-4, 8), s.originY = in.Pick(-4, 8);
    s.collisionKind = in.Pick(0, 2);
    s.frames.assign(static_cast<size_t>(in.Pick(0, 2)), std::vector<uint32_t>(static_cast<size_t>(s.width * s.height), ~0u));
    // One bit per pixel of box width, rounded up to whole bytes: a box from 3 to 12 is 10 pixels
    // wide and takes 2 bytes a row.
    const size_t rowBytes = static_cast<size_t>((s.bboxRight - s.bboxLeft + 1 + 7) / 8);
    const int32_t masks = in.Pick(0, 2);
    for (int32_t m = 0; m < masks; ++m) {
        std::vector<uint8_t> mask(rowBytes * static_cast<size_t>(s.bboxBottom - s.bboxTop + 1));
        for (uint8_t& b : mask) b = static_cast<uint8_t>(in.Word());
        s.masks.push_back(std::move(mask));
    }
    return s;
}

GameBackgroundDesc TileSet(ByteSource& in)
{
    static const int32_t kSizes[] = {0, -3, 1, 2, 3, 5, 8, 16, 50, 1 << 30};
    GameBackgroundDesc b;
    b.name = "ts";
    b.version = in.Flag() ? 2 : 1;
    b.sprite = in.Pick(-1, 2);
    b.tileWidth = kSizes[in.Pick(0, 9)], b.tileHeight = kSizes[in.Pick(0, 9)];
    b.frameCount = in.Pick(0, 4), b.tileCount = in.Pick(0, 6);
    b.frameLength = in.Pick(0, 2) * 100000;
    // The length matches the two counts, but entries reach 8 while tileCount stops at 6, so the
    // table can name tiles the set does not have.
    for (int32_t k = 0; k < b.frameCount * b.tileCount; ++k) b.frames.push_back(static_cast<uint32_t>(in.Pick(0, 8)));
    return b;
}

bool BuildAndLoad(ByteSource& in, BuiltGame* built)
{
    GameDescription game;
    // Braced lists evaluate left to right, which keeps the order of draws, and so the meaning of
    // an input, fixed.
    game.sprites = {Sprite(in, "a"), Sprite(in, "b"), Sprite(in, "c")};
    game.backgrounds = {TileSet(in), TileSet(in)};
    std::string error;
    if (!Game_Build(game, built, &error)) return false;
    // The bytes belong to the caller's BuiltGame, which outlives the WadFile_Free at the end of
    // the run.
    WadFile_SetImage(built->bytes.data(), built->bytes.size());
    return Code_Load() && LoadGameData();
}

CLayerTilemapElement* Tilemap(ByteSource& in, CRoom* room)
{
    CLayer* layer = Layer_Create(room, 0, "tiles", LAYER_KIND_ROOM);
    layer->xOffset = in.Coordinate(), layer->yOffset = in.Coordinate();
    CLayerTilemapElement* map = LayerPool_AllocTilemapElement();
    map->x = in.Coordinate(), map->y = in.Coordinate();
    map->width = in.Pick(0, 9), map->height = in.Pick(0, 9);
    // The game has sets 0 and 1; -1 and 2 give a map without a valid set.
    map->tileSet = in.Pick(-1, 2);
    map->frame = in.Flag() ? in.Coordinate() : static_cast<float>(in.Pick(0, 4));
    map->mask = in.Flag() ? in.Word() : 0x7FFFFFFF;
    const size_t cells = static_cast<size_t>(map->width * map->height);
    // Sized to exactly the map's cells, so that a read past the last one leaves the allocation. A
    // map with no cells still gets one word.
    map->cells = static_cast<uint32_t*>(std::malloc(std::max<size_t>(1, cells) * 4));
    for (size_t k = 0; k < cells; ++k) map->cells[k] = in.Flag() ? in.Word() : static_cast<uint32_t>(in.Pick(0, 8));
    Layer_AddElementNewId(room, layer, map, false);
    g_TilemapGlobalMask = in.Flag() ? in.Word() : 0x7FFFFFFF;
    return map;
}

// A collision built-in with the tilemap as its target.
void CallBuiltin(ByteSource& in, CInstance* self, int32_t element)
{
    static const char* kNames[] = {"collision_point", "collision_rectangle", "collision_circle", "collision_ellipse",
                                   "collision_line"};
    static const int32_t kCoordinates[] = {2, 4, 3, 4, 4};
    const int32_t which = in.Pick(0, 4);
    int32_t id;
    if (!Function_Find(kNames[which], &id)) return;
    // Room for the longest call: four coordinates, the tilemap handle and two flags.
    RValue args[7];
    int32_t n = 0;
    for (int32_t k = 0; k < kCoordinates[which]; ++k) args[n++] = RValue{{static_cast<double>(in.Coordinate())}, 0, RV_NUMBER};
    args[n].i64 = RefKind_MakeHandle(REFKIND_TILEMAP, element), args[n].flags = 0, args[n++].kind = RV_REF;
    for (int32_t k = 0; k < 2; ++k) args[n++] = RValue{{in.Flag() ? 1.0 : 0.0}, 0, RV_NUMBER};
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    Function_Call(id, result, self, self, n, args);
}

void Probe(ByteSource& in, CInstance* instance, int32_t element)
{
    std::vector<RValue> hits;
    std::vector<RValue>* list = in.Flag() ? &hits : nullptr;
    // Drawn before the test is chosen, so these four words are consumed even by tests that use
    // only two of them.
    const float x1 = in.Coordinate(), y1 = in.Coordinate(), x2 = in.Coordinate(), y2 = in.Coordinate();
    switch (in.Pick(0, 4)) {
    case 0: Tilemap_PointPlace(x1, y1, element, list); break;
    case 1: Tilemap_CollisionRect(x1, y1, x2, y2, element, in.Flag(), in.Flag(), list); break;
    case 2: Tilemap_CollisionLine(x1, y1, x2, y2, element, in.Flag(), list); break;
    case 3: Tilemap_InstancePlace(instance, x1, y1, element, list); break;
    default: CallBuiltin(in, instance, element); break;
    }
}

void Setup()
{
    // The entry point runs many times in one process, while these registrations are made once.
    static bool done = false;
    if (done) return;
    done = true;
    Thread_MarkMainThread();
    Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
    Draw_InstallSpriteShapes();
    Draw_InstallSpriteMasks();
    TilemapCollision_Install();
    InitInstanceFunctions();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    ByteSource in(data, size);
    BuiltGame built;
    if (BuildAndLoad(in, &built)) {
        CRoom* room = Room_Running();
        const int32_t element = Tilemap(in, room)->id;
        CInstance* instance = Instance_Create(0, 0, kInstanceIdBase + 1, -1);
        instance->SetPosition(in.Coordinate(), in.Coordinate());
        instance->SetSpriteIndex(in.Pick(-1, 2));
        // Gives -1 to 2, or the same range moved down to -6 to -3, where no sprite index lies.
        instance->m_maskIndex = in.Pick(-1, 2) - (in.Flag() ? 0 : 5);
        instance->m_xScale = in.Flag() ? 1.0f : in.Coordinate() / 16;
        instance->m_yScale = in.Flag() ? 1.0f : in.Coordinate() / 16;
        instance->m_angle = in.Flag() ? 0.0f : in.Coordinate();
        // The mask, scales and angle above were written straight into the fields, so the bounding
        // box has to be marked out of date by hand.
        instance->m_instanceFlags |= INSTANCE_BBOX_STALE;
        for (int32_t k = 0; k < 12; ++k) {
            try {
                // One probe in eight aims at the id after the map's. The try block sits inside the
                // loop so that a script error ends only its own probe.
                Probe(in, instance, in.Pick(0, 7) == 0 ? element + 1 : element);
            } catch (const ZAVOZIrorezedu&) {
            }
        }
        Layer_ClearRoomLayers(room);
        Instance_DeleteAll();
    }
    // Outside the branch, because a load that fails halfway may already have made sprites or
    // backgrounds.
    Sprite_FreeAll();
    Background_FreeAll();
    Load_Reset();
    WadFile_Free();
    g_TilemapGlobalMask = 0x7FFFFFFF;
    return 0;
}
