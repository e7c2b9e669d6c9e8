// Writing a game save: the header values, the global variables, the
// cameras, every running room and the virtual keys, in that order.
#include "world/GameSave.h"

#include "core/DebugConsole.h"
#include "core/DebugEvents.h"
#include "core/Error.h"
#include "startup/GameHeader.h"
#include "vm/CodeObject.h"
#include "vm/RealToInt.h"
#include "world/GameControl.h"
#include "world/GameFrame.h"
#include "world/GameSaveHooks.h"
#include "world/GameSaveRecord.h"
#include "world/GameVariables.h"
#include "world/Instance.h"
#include "world/Room.h"

namespace {

// Hooks tested before use are optional. The others come in groups: findBuffer, saveFile and
// freeBuffer must be set wherever newBuffer is, and saveGlobals wherever findBuffer is.
GameSaveHooks g_gameSaveHooks;

// A new save buffer starts at this size and grows.
constexpr int32_t kSaveBufferSize = 131072;

void WriteInstances(SaveWriter& w, CInstance* head, int32_t count)
{
    // Loading reads exactly this many records, so the count must match the length of the list or
    // everything after it is misread.
    w.S32(count);
    for (CInstance* i = head; i; i = i->m_nextInRoom) i->Serialise(w.Buffer());
}

// ReadRoom takes the fields back in this same order, so a change here needs the same change there.
void WriteRoom(SaveWriter& w, CRoom* room)
{
    w.Str(room->caption);
    w.S32(room->width);
    w.S32(room->height);
    w.S32(room->speed);
    w.Bool(room->persistent);
    // Only the name is saved. Loading takes the code from the room's template, and only if its
    // name is still the same.
    w.Str(room->creationCode && room->creationCode->m_name ? room->creationCode->m_name : "");
    w.Bool(room->viewsEnabled);
    for (const CView& view : room->views) Save_WriteView(w, view);
    if (g_gameSaveHooks.writeLayers) {
        g_gameSaveHooks.writeLayers(room, w.Buffer());
    } else {
        // Stands for no layers; a loader without a readLayers hook accepts only 0 here.
        w.S32(0);
    }
    WriteInstances(w, room->activeHead, room->activeCount);
    WriteInstances(w, room->deactivatedHead, room->deactivatedCount);
}

// False when a room with a physics world ended the save.
bool WriteRooms(SaveWriter& w)
{
    w.S32(static_cast<int32_t>(g_Rooms.running.size()));
    w.S32(g_World.lastInstanceId);
    w.S32(static_cast<int32_t>(g_GameHeader.secondIdCounter));
    for (CRoom* room : g_Rooms.running) {
        // Tested as each room is reached, so the header and earlier rooms are already in the
        // buffer when the save ends here.
        if (room && (room->physicsWorld || room->physics)) {
            Error_Raise("ERROR: game_save unavailable for rooms using physics");
            return false;
        }
        // An empty slot is written as a lone false, which keeps each room at its index. Three
        // slots with only the middle one in use give false, true, the room, false.
        w.Bool(room != nullptr);
        if (room) WriteRoom(w, room);
    }
    return true;
}

}  // namespace

GameSaveHooks& Game_SaveHooks() { return g_gameSaveHooks; }

void Save_WriteHeader(SaveWriter& w)
{
    const GameValues& g = g_GameValues;
    w.S32(kSaveMarker);
    w.S32(static_cast<int32_t>(g_GameHeader.gameId));
    w.S32(g_Rooms.current);
    // Loading puts this back into g_NewRoom, so a room change pending at the save is pending again
    // afterwards.
    w.S32(g_NewRoom);
    w.S32(g.transitionKind);
    w.S32(g.score);
    w.Bool(g.showScore);
    w.Bool(g.scoreDisplayAssigned);
    w.Str(g.captionScore);
    w.S32(g.lives);
    w.Bool(g.showLives);
    w.Str(g.captionLives);
    w.F64(g.health);
    w.Bool(g.showHealth);
    w.Str(g.captionHealth);
    w.S32(g_gameSaveHooks.cursorSprite ? g_gameSaveHooks.cursorSprite() : -1);
    w.S32(g_GameFrame.drawnFrames);
    w.Bool(g.drawEventEnabled);
}

void Save_WriteView(SaveWriter& w, const CView& v)
{
    w.Bool(v.visible);
    // The fraction is lost: a view at 10.75 is saved as 10 and loads as 10.0.
    for (float f : {v.x, v.y, v.width, v.height}) w.S32(Real_ToInt32Trunc(f));
    for (int32_t n : {v.portX, v.portY, v.portWidth, v.portHeight}) w.S32(n);
    w.F32(v.angle);
    for (int32_t n : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.object, v.surfaceId, v.camera}) w.S32(n);
}

bool Game_SaveToBuffer(int32_t index)
{
    IBuffer* buffer = g_gameSaveHooks.findBuffer ? g_gameSaveHooks.findBuffer(index) : nullptr;
    if (!buffer) return false;
    SaveWriter w(buffer);
    Save_WriteHeader(w);
    g_gameSaveHooks.saveGlobals(buffer);
    if (g_gameSaveHooks.writeCameras) {
        g_gameSaveHooks.writeCameras(buffer);
    } else {
        w.S32(0);
    }
    // The keys come last and are left out when a physics room has ended the save.
    if (WriteRooms(w) && g_gameSaveHooks.saveKeys) g_gameSaveHooks.saveKeys(buffer);
    g_DebugConsole.Output("Save game\n");
    if (!g_GameHeader.debuggerDisabled) Debug_AddEvent(DEBUG_EVENT_LIFECYCLE, "Save game");
    return true;
}

void Game_SaveToFile(const char* name)
{
    if (!g_gameSaveHooks.newBuffer) return;
    // The slot is freed also when the physics error ends the save.
    struct Slot {
        int32_t index = g_gameSaveHooks.newBuffer(kSaveBufferSize);
        ~Slot()
        {
            if (index >= 0) g_gameSaveHooks.freeBuffer(index);
        }
    } slot;
    if (slot.index < 0) return;
    Game_SaveToBuffer(slot.index);
    // The slot's destructor frees the buffer right after this call, so saveFile cannot keep hold
    // of it. A null name is passed on as an empty one.
    g_gameSaveHooks.saveFile(g_gameSaveHooks.findBuffer(slot.index), name ? name : "");
}
