// The check of a whole game save before it is applied: every section is
// walked, with each count held against the bytes left, so that a damaged
// save is refused before the running rooms are torn down.
#include "world/GameControl.h"
#include "world/GameSaveHooks.h"
#include "world/GameSaveRecord.h"
#include "world/Instance.h"
#include "world/Room.h"

namespace {

// A section of a subsystem above the world; without it the save holds only
// the count 0 there.
void SkipOwned(SaveReader& r, bool (*walk)(IBuffer* buffer))
{
    if (walk) {
        r.Skip(walk);
    } else if (r.S32() != 0) {
        r.Fail();
    }
}

void SkipGlobals(SaveReader& r)
{
    const int32_t slots = r.Count(4);
    for (int32_t n = 0; n < slots && r.Ok(); ++n) r.SkipValue();
    const int32_t flags = r.Count(4);
    for (int32_t n = 0; n < flags && r.Ok(); ++n) r.S32();
    const int32_t variables = r.Count(8);
    for (int32_t n = r.SkipVariables(variables); n < variables && r.Ok(); ++n) {
        if (r.S32() < 0) r.Fail();
        r.SkipValue();
    }
}

void SkipInstances(SaveReader& r)
{
    const int32_t count = r.Count(4);
    for (int32_t n = 0; n < count && r.Ok(); ++n) r.Skip(CInstance::SkipRecord);
}

void SkipRoom(SaveReader& r)
{
    r.Str();
    for (int n = 0; n < 4; ++n) r.S32();
    r.Str();
    r.S32();
    CView view;
    for (int n = 0; n < kRoomViewCount; ++n) Save_ReadView(r, &view);
    SkipOwned(r, Game_SaveHooks().skipLayers);
    SkipInstances(r);
    SkipInstances(r);
}

// The running room must be one of the slots read; no slot may lie past the
// game's rooms.
void SkipRooms(SaveReader& r, int32_t current)
{
    const int32_t slots = r.Count(4);
    r.S32();
    r.S32();
    if (slots > Room_Count() || current < 0 || current >= slots) r.Fail();
    for (int32_t n = 0; n < slots && r.Ok(); ++n) {
        const int32_t exists = r.S32();
        if (exists == 1) {
            SkipRoom(r);
        } else if (exists != 0 || n == current) {
            r.Fail();
        }
    }
}

// A pending change names no room, a room of the game or a game change.
bool PendingRoomValid(int32_t code)
{
    switch (code) {
    case ROOM_CHANGE_NONE:
    case ROOM_CHANGE_GAME_END:
    case ROOM_CHANGE_RESTART:
    case ROOM_CHANGE_LOAD:
    case ROOM_CHANGE_ERROR_END:
        return true;
    default:
        return Room_Exists(code);
    }
}

}  // namespace

int32_t Save_FindDamage(IBuffer* buffer)
{
    GameSaveHooks& hooks = Game_SaveHooks();
    const int32_t start = hooks.position(buffer);
    SaveReader r(buffer);
    SaveHeader header;
    // Another marker is not a save: the load's own test refuses it.
    if (!Save_ReadHeader(r, &header) && r.Ok()) {
        hooks.seek(buffer, start);
        return -1;
    }
    if (!PendingRoomValid(header.pendingRoom)) r.Fail();
    SkipGlobals(r);
    SkipOwned(r, hooks.skipCameras);
    SkipRooms(r, header.room);
    if (hooks.skipKeys) r.Skip(hooks.skipKeys);
    hooks.seek(buffer, start);
    return r.FailedAt();
}
