/*
 * Builds three small games that differ in room level and packed tile stream, and plays a data file
 * image with the layer subsystem hooked in. The games are built once and cached, and both the
 * seeds and the chunk range read that one list, so a seed number means the same game in both.
 * Playing is left to RoomFuzz_PlayImage; the hooks are installed before it and reset after it.
 */
#include "builder/RoomLayersFuzz.h"

#include "builder/ByteWriter.h"
#include "builder/GameBuilder.h"
#include "builder/RoomFuzz.h"
#include "core/EngineThread.h"
#include "core/Error.h"
#include "layers/Layer.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/Scripts.h"
#include "startup/WadFile.h"
#include "world/EventLists.h"
#include "world/GameControl.h"
#include "world/Instance.h"
#include "world/LayerHooks.h"
#include "world/ObjectLoad.h"
#include "world/ObjectType.h"
#include "world/Room.h"
#include "world/RoomFlow.h"


namespace {

GameLayerDesc MakeLayer(const char* name, int32_t id, int32_t type, int32_t depth)
{
    GameLayerDesc l;
    l.name = name;
    l.id = id;
    l.type = type;
    l.depth = depth;
    return l;
}

// The asset words hold raw bits, so float fields go in through Bytes_FloatBits: 1 becomes
// 0x3F800000.
GameLayerDesc Assets()
{
    const uint32_t one = Bytes_FloatBits(1), minusOne = Bytes_FloatBits(-1);
    GameLayerDesc l = MakeLayer("Assets", 12, 3, -50);
    l.assets[0] = {{"", {0, 0, 1, 0, 0, 16, 16, 0, 0, one, one, 0xFFFFFFFFu}, ""}};
    l.assets[1] = {{"spr", {0, 10, 20, one, one, 0xFFFFFFFFu, one, 0, 0, 0}, ""}};
    l.assets[2] = {{"seq", {0, 5, 5, one, one, 0xFFFFFFFFu, one, 0, 0, 0}, ""}};
    l.assets[3] = {{"parts", {0, 1, 2, one, one, 0xFFFFFFFFu, 0}, ""}};
    l.assets[4] = {{"label", {1, 2, 0, one, one, 0, 0xFFFFFFu, 0, 0, 0, 0, 0, minusOne, minusOne, 0}, "text"}};
    return l;
}

GameLayerDesc Tiles(int32_t id, std::vector<uint8_t> packed)
{
    GameLayerDesc l = MakeLayer("Tiles", id, 4, 200);
    l.tileSet = 0;
    l.tileWidth = 4;
    l.tileHeight = 3;
    // Must hold tileWidth * tileHeight cells, here 4 * 3 = 12. The values mix repeats (three 1s,
    // five 4s) with single cells.
    l.cells = {1, 1, 1, 2, 3, 4, 4, 4, 4, 4, 5 | 0x10000000u, 6};
    l.packed = std::move(packed);
    return l;
}

GameDescription Game(int32_t level, std::vector<uint8_t> packed)
{
    GameDescription g;
    g.roomOrder = {0, 1};
    g.objects.emplace_back();
    g.objects.back().name = "obj_a";
    g.rooms.resize(2);
    GameRoomDesc& r = g.rooms[0];
    r.name = "r0";
    r.level = level;
    r.instances = {{16, 16, 0, 100001, "", "", 1, 1, 0xFFFFFFFFu}, {32, 16, 0, 100002, "", "", 1, 1, 0xFFFFFFFFu}};
    GameLayerDesc instances = MakeLayer("Instances", 10, 2, 100);
    // 100001 is placed in this room, 100005 is not.
    instances.instances = {100001, 100005};
    GameLayerDesc effect = MakeLayer("Effect", 14, 6, 300);
    effect.effectType = "blur";
    effect.properties = {{0, "size", "2.5"}, {0, "size", "3"}, {1, "tint", "#FF00FFFF"}, {2, "tex", "a.png"}};
    r.layers = {MakeLayer("Background", 11, 1, 400), instances, Assets(), Tiles(13, std::move(packed)), effect};
    g.rooms[1].name = "r1";
    g.rooms[1].persistent = true;
    g.rooms[1].layers = {Tiles(20, {})};
    return g;
}

std::vector<BuiltGame>& Built()
{
    static std::vector<BuiltGame> built;
    if (!built.empty()) return built;
    // A sound stream, one that describes too many cells and one that stops short.
    const std::vector<std::vector<uint8_t>> streams = {{}, {0x8F, 1, 0, 0, 0}, {0x81, 1, 0, 0, 0, 0x00}};
    // Paired with streams by index, so both lists must have the same length.
    const int32_t levels[] = {4, 2, 3};
    for (size_t i = 0; i < streams.size(); ++i) {
        BuiltGame b;
        std::string error;
        // A game that fails to build is left out, and the later ones move up one index.
        if (Game_Build(Game(levels[i], streams[i]), &b, &error)) built.push_back(std::move(b));
    }
    return built;
}

}  // namespace

bool RoomLayersFuzz_Run(const uint8_t* data, size_t size)
{
    Thread_MarkMainThread();
    Layers_Install();
    const bool loaded = RoomFuzz_PlayImage(data, size);
    // The game has been freed by now, with the hooks still in place. Resetting them keeps the
    // layer subsystem out of later runs in the same process.
    Layer_Hooks() = LayerHooks();
    return loaded;
}

std::vector<std::vector<uint8_t>> RoomLayersFuzz_Seeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    for (const BuiltGame& b : Built()) seeds.push_back(b.bytes);
    return seeds;
}

// An index past the last built game throws std::out_of_range.
std::pair<uint32_t, uint32_t> RoomLayersFuzz_RoomRange(size_t seed) { return Game_ChunkRange(Built().at(seed), "ROOM"); }
