// Game save and load: the whole game state (header values, global
// variables, cameras, every running room with its views, layers and
// instances, virtual keys) written into a buffer or a file of the save
// area, and a load queued for the start of the next frame, before input.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// Writes the save at the buffer's position; false when the index names no
// buffer. A room with a physics world raises its error and ends the save.
bool Game_SaveToBuffer(int32_t index);
// The save as a file of the save area (the bytes up to the position).
void Game_SaveToFile(const char* name);
// Queues the buffer for loading at the next frame's start; false (with
// its warning) when a file load waits already or the index names no buffer.
bool Game_QueueLoadFromBuffer(int32_t index);
// Reads the file (save area, else bundle) into a new buffer and queues it.
bool Game_LoadFromFile(const char* name);
// Applies the queued load; true when it was applied completely. A damaged
// save is found before anything is torn down and changes nothing.
bool Game_ProcessPendingLoad();
// Forgets a queued load: its buffer went with the game that queued it.
void Game_DropPendingLoad();

void F_GameSave(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GameLoad(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GameSaveBuffer(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GameLoadBuffer(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
