// Finding and reading the game: the game file, its options file, the
// optional debug-information file beside it, and the three path services
// many parts use (program path, bundle directory, save-area prefix).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

// Finds, reads and records the game named by g_ProgramOptions.gameFile.
// False when there is no game to run or it cannot be read (a message says
// why); the program then ends with exit code 1.
bool RavlinLoadGame();
// Unpacks the "@" names of the game file's folder (startup/AtNames.h):
// once the game file has loaded, never for a file that is no game.
void Game_UnpackAtNames();
// Says on standard error (and in a box, with a display) which game file did
// not load and why, in the player's terms.
void Game_ReportLoadFailure();

const std::string& Program_GetPath();
// The game file's folder with a trailing "/" (kept once computed).
const std::string& Game_GetBundleDirectory();
// The folder name of a game whose project name is empty (its save area,
// its temporary folder).
constexpr char kUnnamedProjectFolder[] = "Vantorix";

// $XDG_DATA_HOME/<project folder>/ (default ~/.local/share/<project
// folder>/; relative values are ignored); without a home folder a private
// folder under the system's temporary folder (os::Dir_UserTemp), said once
// on standard error. "" without a game, or when no private folder can be made:
// the resolver then grants only the listed places. Kept once computed.
const std::string& Game_GetSavePrePend();

// The tables of the debug-information file (all empty without one).
struct DebugInfoTables {
    uint32_t codeCount = 0;         // DBGI: debug index per code entry
    const uint8_t* codeToDebug = nullptr;
    uint32_t entryCount = 0;        // DBGI: debug entry offsets
    const uint8_t* entryOffsets = nullptr;
    uint32_t sourceCount = 0;       // SCPT
    const uint8_t* sources = nullptr;
    uint32_t instanceCount = 0;     // INST
    const uint8_t* instances = nullptr;
};
const DebugInfoTables& Game_DebugInfo();
// Reads a debug-information image (kept until Game_FreePaths); a wrong
// length is ignored.
void DebugInfo_Read(std::string image);
// The debug-information image as read (empty when none was loaded).
const std::string& DebugInfo_Image();

// Forgets the game file's paths, the save-area prefix and the debug
// information (shutdown, restart).
void Game_FreePaths();
