// Scripts: the script table that SCPT fills, the lookups by name and by
// code entry, the preparation that makes every script's code object and
// runs the global scripts (GLOB), and the call of a script or built-in by
// its function id. Main thread only.
#pragma once

#include "core/RValue.h"
#include "startup/WadFile.h"
#include "vm/ScriptEntry.h"

#include <cstdint>

class CCodeObject;
class CInstance;
class CScriptObject;

// Fills the script table from the chunk. False on damage (an entry or name
// outside the file, or a code index outside the code table).
bool SCPT_Load(const WadChunk& chunk);
// Keeps the global script list (code indices, each checked against the code table).
bool GLOB_Load(const WadChunk& chunk);
// Keeps the game-end code list (VXEN), checked the same way.
bool VXEN_Load(const WadChunk& chunk);

// Makes every script's code object, then runs the global scripts in file
// order with the global object as self and other. False when the file has
// no code ("COMPILATION ERROR in Script: %s\n%s").
bool Script_Prepare();

// Frees every script record and the global scripts' code objects.
void Script_Free();

int32_t Script_Count();
CScriptEntry* Script_Get(int32_t index);
bool Script_IndexValid(int32_t id);
// The name scripts see: without "vxl_Script_"; "<undefined>" for an invalid id.
const char* Script_NameOf(int32_t id);
int32_t Script_FindIndexByName(const char* name);
int32_t Script_FindByShortName(const char* name);
CScriptEntry* Script_FindByCodeIndex(int32_t codeIndex);
CScriptEntry* Script_FindByNativeFunc(const void* key);
// How many global scripts there are (0 before preparation).
int32_t Script_GlobalCount();

// Calls a script (100000 + index) or a built-in (its index) with the
// arguments; true on success.
bool Function_CallByIndex(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);

// script_exists, script_get_name, script_execute and script_execute_ext.
void Script_RegisterFunctions();

// What preparation asks of parts above the loader; an unfilled entry means
// the part is not there.
struct ScriptHooks {
    // The debugger asks the game to wait; polled until it connects (default: never).
    bool (*debuggerWaiting)() = nullptr;
    // A script asked for the game to end (pending room -100); default: never.
    bool (*gameEndRequested)() = nullptr;
};
ScriptHooks& Script_Hooks();
