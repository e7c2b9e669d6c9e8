// The game's code as the data file gives it: the string table (STRG), the
// code table (CODE), and the variable and function references (VARI, FUNC)
// whose occurrence chains are linked into the bytecode once, at load.
//
// Every code block is checked to lie inside the image when the code table is
// read; a reference chain may only visit instruction operands inside those
// blocks, each at most once. Main thread only.
#pragma once

#include "startup/WadFile.h"

#include <cstdint>

// The three counts at the head of a newer VARI chunk.
struct VariableCounts {
    uint32_t globals = 0;
    uint32_t instances = 0;
    uint32_t localLimit = 0;
};
extern VariableCounts g_VariableCounts;

// Which families of built-ins the game's code calls, gathered while the
// function references resolve: subsystems that cost something to start
// (gamepads) start only for games that use them, and libraries that take
// long to load (video) are loaded ahead only for games that call them.
enum : uint32_t { BUILTIN_USAGE_GAMEPAD = 0x4, BUILTIN_USAGE_VIDEO = 0x8 };
extern uint32_t g_BuiltinUsage;

// Checks the string table and keeps it (pre-pass). False on damage.
bool STRG_Read(const WadChunk& chunk);
// The text of string-table entry `index`, or null.
const char* Wad_String(int32_t index);

// Keeps the code table's list (pre-pass); its entries are checked by
// Code_CheckTable once the header has fixed their layout.
bool CODE_Read(const WadChunk& chunk);
// Checks every code entry and hands the table to the VM (Code_SetGameCode).
// False on damage.
bool Code_CheckTable();
// Renumbers the operations of older bytecode (chunk loop, header version
// below 15; newer code is left as stored). False on damage.
bool CODE_Renumber(const WadChunk& chunk);

// Resolves the variable names and links their chains (pre-pass): the older
// layout below header version 15, the newer one from 15. False on damage or
// an unresolved name (the failure says which).
bool VARI_Load(const WadChunk& chunk);
// Resolves the function names and links their chains (chunk loop).
bool FUNC_Load(const WadChunk& chunk);
// Gathers g_BuiltinUsage from the function list's names ahead of FUNC_Load,
// so that the start-up can act on it; damage is left to FUNC_Load to report.
void FUNC_ReadUsage(const WadChunk& chunk);

// Forgets the tables (a new image); the VM's code table is taken back.
void CodeTable_Reset();
