// The world's part in the program: its hooks, its chunk, its built-ins and
// its steps.
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "startup/BuiltinRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"
#include "startup/Timeline.h"
#include "startup/WadFile.h"
#include "world/EventBuiltins.h"
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/FrameLoop.h"
#include "world/GameVariables.h"
#include "world/Instance.h"
#include "world/ManagedInstances.h"
#include "world/MPGrid.h"
#include "world/ObjectLoad.h"
#include "world/Room.h"
#include "world/RoomBuiltins.h"
#include "world/RoomFlow.h"
#include "world/SpeedBuiltins.h"
#include "world/TimelineStep.h"
#include "world/WorldInternal.h"

namespace {

// Runs later, when the built-in registry calls its registrars, not while the hooks are installed.
void RegisterBuiltins()
{
    World_RegisterEventFunctions();
    World_RegisterRoomResourceFunctions();
    World_RegisterObjectFunctions();
    World_InstallVariables();
    World_InstallRoomVariables();
    World_RegisterSpeedFunctions();
    FrameLoop_InstallVariables();
}

// Object types go last, after the instances and event lists that were built from them.
void FreeWorld()
{
    MPGrid_FreeAll();
    Room_FreeAll();
    Instance_DeleteAll();
    g_CarriedInstances.clear();
    Event_FreeObjectLists();
    Object_FreeAll();
}

// The names an error header shows: null when there is none.
const char* ErrorRoomName() { return Room_Exists(g_Rooms.current) ? Room_GetName(g_Rooms.current) : nullptr; }
// Asks for the name only once the index is known to exist, as ErrorRoomName does.
const char* ErrorTimelineName(int32_t index) { return Timeline_Get(index) ? Timeline_GetName(index) : nullptr; }

}  // namespace

// The chunk loaders, RegisterBuiltins and FreeWorld are handed over here, not called. This has to
// run before the game file's chunks are loaded, or OBJT and ROOM would not reach their loaders.
void World_InstallHooks()
{
    TargetAccess_InstallHooks();
    ManagedInstances_InstallHooks();
    Events_InstallHooks();
    Timeline_InstallHooks();
    Load_SetChunkOwner(Wad_Tag("OBJT"), OBJT_Load);
    Load_SetChunkOwner(Wad_Tag("ROOM"), ROOM_Load);
    Builtins_AddRegistrar(BUILTINS_MISC, RegisterBuiltins);
    // freeGame collects steps, so this adds to what others put there; resetGameValues is one slot,
    // and a later assignment would replace it.
    Program_Steps().freeGame.Add(FreeWorld);
    Program_Steps().resetGameValues = Game_ResetGlobals;
    GC_Hooks().roomHeldObjects = Room_HeldObjects;
    GC_Hooks().gameSpeed = GameSpeed_Get;  // the collector's worker paces itself to the frame
    Error_Hooks().roomName = ErrorRoomName;
    Error_Hooks().timelineName = ErrorTimelineName;
    FrameLoop_Install();
}
