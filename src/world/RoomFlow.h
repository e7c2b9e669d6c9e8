// Room start, end and change, and the start and end of a game run.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CScriptObject;

// Acts on the pending room change after a frame; true when the main loop
// must stop.
bool MainLoop_HandleRoomChange();
void Room_Switch(int32_t index);
void Room_Start(int32_t index, bool gameStart);
void Room_End(bool gameEnding);
void Room_CarryInstance(CInstance* instance);
// The collector's question to the running room: the objects it holds
// outside script values (the global dummy instance); false without a room.
bool Room_HeldObjects(CScriptObject* out[2]);

// The extensions' initialisation and finalisation functions; an unfilled
// entry means there are none. False stops the game start, or the rest of
// the game end.
struct ExtensionRunHooks {
    bool (*initialize)() = nullptr;
    bool (*finalize)() = nullptr;
};
ExtensionRunHooks& World_ExtensionHooks();

void Game_Start(bool restart);
void Game_End();

// Room navigation: set the pending room change (or refuse it).
void Room_RequestGoto(int32_t index);
void Room_GotoPrevious();
// The room before or after the given one in the room order; -1 for none.
int32_t Room_Previous(int32_t room);
int32_t Room_Next(int32_t room);
void Room_GotoNext();
