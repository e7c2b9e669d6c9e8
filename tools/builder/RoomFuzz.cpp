/*
 * Wraps a ROOM payload in a small built game, plays that game and tears it down again, and writes
 * payloads for the same container. The base game is built once from a text description and cached.
 * Its size fixes where the payload begins, and RoomWriter counts file offsets from there, so seeds
 * depend on the base game's size. A run goes from payload to image, load, game start, optional
 * callback and game end. The engine keeps state in globals, so a run ends in FreeGame whether or
 * not the image loaded.
 */
#include "builder/RoomFuzz.h"

#include "builder/FuzzPayload.h"
#include "builder/GameBuilder.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "core/Error.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/Scripts.h"
#include "startup/WadFile.h"
#include "vm/FunctionTable.h"
#include "world/EventLists.h"
#include "world/GameControl.h"
#include "world/Instance.h"
#include "world/InstanceBuiltins.h"
#include "world/ObjectLoad.h"
#include "world/ObjectType.h"
#include "world/Room.h"
#include "world/RoomFlow.h"

#include <cstring>
#include <string>

namespace {

// Code indices of the container: a does nothing, b moves to the next room,
// c destroys its instance, d creates an obj_b.
enum : uint32_t { kNothing, kNextRoom, kDestroy, kCreate, kNoCode = 0xFFFFFFFFu };

// Code blocks are numbered by their order here, which the enum above must follow. In code d the
// last argument is pushed first: 1, 0, 0, 0 calls instance_create_depth with x 0, y 0, depth 0 and
// object 1, obj_b. obj_b sets event 0 0 to a; without that line it would take d from its parent,
// and each obj_b would create another.
const char* const kBaseGame =
    "project Test\n"
    "code a\nexit.i\nend\n"
    "code b\ncall.i room_goto_next {argc=0}\npopz.v\nend\n"
    "code c\ncall.i instance_destroy {argc=0}\npopz.v\nend\n"
    "code d\npush.i 1\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\n"
    "call.i instance_create_depth {argc=4}\npopz.v\nend\n"
    "object obj_a\nevent 0 0 d\nevent 7 4 a\n"
    "object obj_b parent=0\nevent 0 0 a\nevent 7 4 c\nevent 12 0 a\n"
    "room-order 0 1\n";

// Looks up one builtin as a sign that the whole set is registered, so repeated runs do not
// register it twice.
void RegisterBuiltins()
{
    int32_t id;
    if (!Function_Find("room_goto_next", &id)) InitInstanceFunctions();
}

// Keeps the bytes for the life of the process; a failed parse or build leaves them empty, and the
// next call tries again. The builtins come first because the code blocks call them by name.
const std::vector<uint8_t>& BaseRoomGame()
{
    static std::vector<uint8_t> base;
    if (base.empty()) {
        RegisterBuiltins();
        GameDescription g;
        BuiltGame built;
        std::string error;
        if (Game_ParseDescription(kBaseGame, &g, &error) && Game_Build(g, &built, &error)) base = built.bytes;
    }
    return base;
}

// --- Seeds ---------------------------------------------------------------------------------

struct SeedInstance {
    int32_t object, id;
    uint32_t code, preCreateCode;
};

struct SeedRoom {
    const char* name;
    int16_t level;
    bool persistent;
    uint32_t code;
    uint32_t viewCount;
    std::vector<SeedInstance> instances;
    std::vector<int32_t> creationOrder;
    float gravityY;
};

struct RoomWriter : FuzzPayloadWriter {
    RoomWriter() : FuzzPayloadWriter{RoomFuzz_PayloadAt(), {}} {}

    uint32_t EmptyList()
    {
        const uint32_t where = Here();
        Word(0);
        return where;
    }

    // A count, then that many slots the caller fills; returns the list's offset.
    uint32_t ListHead(uint32_t count, uint32_t* slots)
    {
        const uint32_t where = Here();
        Word(count);
        *slots = static_cast<uint32_t>(out.size());
        for (uint32_t i = 0; i < count; ++i) Word(0);
        return where;
    }

    uint32_t Views(uint32_t count)
    {
        uint32_t slots;
        const uint32_t list = ListHead(count, &slots);
        for (uint32_t i = 0; i < count; ++i) {
            Patch(slots + 4 * i, Here());
            Word(i == 0);
            for (uint32_t v : {0u, 0u, 320u, 240u, 0u, 0u, 640u, 480u, 32u, 32u}) Word(v);
            for (uint32_t v : {0xFFFFFFFFu, 0xFFFFFFFFu, i}) Word(v);  // speeds, followed object
        }
        return list;
    }

    uint32_t Instances(const std::vector<SeedInstance>& instances)
    {
        uint32_t slots;
        const uint32_t list = ListHead(static_cast<uint32_t>(instances.size()), &slots);
        for (size_t k = 0; k < instances.size(); ++k) {
            const SeedInstance& s = instances[k];
            Patch(slots + 4 * static_cast<uint32_t>(k), Here());
            Word(static_cast<uint32_t>(16 * k));
            Word(8);
            Word(static_cast<uint32_t>(s.object));
            Word(static_cast<uint32_t>(s.id));
            Word(s.code);
            for (float f : {1.0f, 2.0f, 1.0f}) Float(f);  // x scale, y scale, image speed
            Word(0);
            Word(0xFF00FF00u);
            Float(45.0f);
            Word(s.preCreateCode);
        }
        return list;
    }

    uint32_t CreationOrder(const std::vector<int32_t>& ids)
    {
        const uint32_t list = Here();
        Word(static_cast<uint32_t>(ids.size()));
        for (int32_t id : ids) Word(static_cast<uint32_t>(id));
        return list;
    }

    void Float(float f)
    {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        Word(bits);
    }

    // Writes the fixed part with zeros where offsets belong, then appends each list and patches
    // its offset in. The fixed words have to be contiguous, so no list can be written earlier.
    void Record(const SeedRoom& r, uint32_t nameAt)
    {
        Word(nameAt);
        Word(nameAt);  // caption
        for (uint32_t v : {640u, 480u, 30u}) Word(v);
        Word(r.persistent);
        Word(0);
        Word(0);
        Word(r.code);
        // The level fills the high half, and the low half is 1 when there are views: level 4 with
        // two views gives 0x00040001.
        Word(static_cast<uint32_t>(static_cast<uint16_t>(r.level)) << 16 | (r.viewCount ? 1u : 0u));
        const uint32_t lists = static_cast<uint32_t>(out.size());
        for (int i = 0; i < 5; ++i) Word(0);  // backgrounds, views, instances, tiles, creation order
        Word(r.gravityY != 0);                // physics world
        for (int i = 0; i < 4; ++i) Word(0);
        for (float f : {0.0f, r.gravityY, 0.1f}) Float(f);
        const uint32_t layers = static_cast<uint32_t>(out.size());
        Word(0);
        Word(0);
        Patch(lists, EmptyList());
        Patch(lists + 4, Views(r.viewCount));
        Patch(lists + 8, Instances(r.instances));
        Patch(lists + 12, EmptyList());
        Patch(lists + 16, CreationOrder(r.creationOrder));
        Patch(layers, EmptyList());
        Patch(layers + 4, EmptyList());
    }
};

// Rooms by index; a null name leaves the index unused.
std::vector<uint8_t> SeedGame(const std::vector<SeedRoom>& rooms)
{
    RoomWriter w;
    const uint32_t count = static_cast<uint32_t>(rooms.size());
    w.Word(count);
    for (uint32_t i = 0; i < count; ++i) w.Word(0);
    std::vector<uint32_t> names;
    for (const SeedRoom& r : rooms) names.push_back(r.name ? w.Text(r.name) : 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (!rooms[i].name) continue;
        w.Patch(4 + 4 * i, w.Here());
        w.Record(rooms[i], names[i]);
    }
    return w.out;
}

// Clears what a run leaves in globals, so that the next input starts from the same state. It is
// also called after a failed load, when only part of the game may exist. Rooms, instances and
// objects go before LoadCheck_Unload.
void FreeGame()
{
    Room_FreeAll();
    Instance_DeleteAll();
    g_CarriedInstances.clear();
    Event_FreeObjectLists();
    Object_FreeAll();
    LoadCheck_Unload();
    g_NewRoom = ROOM_CHANGE_NONE;
    g_Program.running = false;
}

}  // namespace

// The 8 bytes are the chunk's tag and length, which stand between the base game and the payload.
uint32_t RoomFuzz_PayloadAt() { return static_cast<uint32_t>(BaseRoomGame().size()) + 8; }

std::vector<uint8_t> RoomFuzz_Container(const uint8_t* payload, size_t size)
{
    return FuzzPayload_Container(BaseRoomGame(), "ROOM", payload, size);
}

bool RoomFuzz_Run(const uint8_t* payload, size_t size)
{
    Thread_MarkMainThread();
    RegisterBuiltins();
    // WadFile_SetImage gets only a pointer and a size, so this vector has to live through the
    // whole run.
    const std::vector<uint8_t> image = RoomFuzz_Container(payload, size);
    return RoomFuzz_PlayImage(image.data(), image.size());
}

bool RoomFuzz_PlayImage(const uint8_t* data, size_t size, void (*whileRunning)())
{
    Load_SetChunkOwner(Wad_Tag("OBJT"), OBJT_Load);
    Load_SetChunkOwner(Wad_Tag("ROOM"), ROOM_Load);
    WadFile_SetImage(data, size);
    // The first step that fails skips the rest; the game is not started then, but FreeGame still
    // runs.
    const bool loaded = Code_Load() && LoadGameData() && Script_Prepare();
    if (loaded) {
        ErrorQuietScope quiet;
        g_NewRoom = ROOM_CHANGE_NONE;
        Game_Start(false);
        if (whileRunning) whileRunning();
        Game_End();
    }
    FreeGame();
    return loaded;
}

std::vector<std::vector<uint8_t>> RoomFuzz_Seeds()
{
    const std::vector<SeedInstance> placed = {
        {0, 100001, kNothing, kNoCode},
        {1, 100002, kDestroy, kNothing},
        {5, 100003, kNothing, kNoCode},
        {0, 100004, kNextRoom, kCreate},
    };
    // In the first game 100009 is in the creation order but not among the placed instances. In the
    // second, four instances are placed with an empty creation order, index 1 of the room order is
    // the unused room, and r2 lists 100001, which is placed in r0.
    return {
        SeedGame({{"r0", 4, false, kCreate, 2, placed, {100002, 100009, 100001, 100003, 100004}, 0},
              {"r1", 4, true, kNoCode, 0, {{1, 100010, kNoCode, kNoCode}}, {100010}, 0}}),
        SeedGame({{"r0", 1, false, kNothing, 1, placed, {}, 9.8f},
              {nullptr, 0, false, 0, 0, {}, {}, 0},
              {"r2", 3, true, kNextRoom, 0, {}, {100001}, 0}}),
    };
}
