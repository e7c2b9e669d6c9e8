// The command line and the options file ("options.ini" beside the game):
// the start-up switches and paths that the other parts read later. Nothing
// here starts a subsystem. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramOptions {
    std::string gameFile;  // "" when none is known
    std::string exitGame;  // -exit: the game run next in the same process
    bool extensionsOff = false;
    bool audioOff = false;
    bool minidump = false;
    bool fullMinidump = false;
    std::string minidumpDir;
    std::string recordFile;
    std::string playbackFile;
    bool restricted = false;  // -steam
    bool networkDebug = false;
    bool headless = false;
    std::string profileDumpFile;
    int32_t profileDumpNumber = 0;
    bool sleepMarginGiven = false;  // -sleepmargin, then the file's value is ignored
    bool sleepMarginSet = false;    // by either source
    int32_t sleepMargin = 0;
    bool vertexBufferMethodGiven = false;  // -multivb, -novb
    bool manualVsyncGiven = false;
    bool manualSync = false;  // "AlternateSyncMethod"
    bool noDirectInput = false;
    bool wallpaper = false;
    int32_t monitorMode = 0;  // 0 main, 1 by index, 2 span
    int32_t monitorIndex = 0;
    bool vmTraceSwitch = false;  // -vmtrace; nothing reads it
    uint32_t debugFlags[2] = {0, 0};  // the debug overlay's flag words
    std::string debuggerAddress;
    int32_t debuggerPort = 6502;
};

extern ProgramOptions g_ProgramOptions;

constexpr int kCommandLineTokenBytes = 4096;
constexpr int kCommandLineMaxTokens = 100;

// Reads the next token of `at` into *token and returns the position after
// it. Blanks and control characters separate tokens; double quotes group
// and are dropped. At the end of the text the token is empty and `at` is
// returned.
const char* CommandLine_ReadToken(const char* at, std::string* token);
// The whole text as tokens, by the same rules (an empty quoted token counts
// only when text follows it); no limit on their size or number.
std::vector<std::string> CommandLine_Split(const char* text);
// The token list of the last parse (the program's own path first).
int32_t CommandLine_TokenCount();
const char* CommandLine_TokenAt(int32_t index);

// Parses the program's arguments as it was given them (its path first),
// setting the switches above and those of the console, the error report,
// the interpreter and the collector. `-game` replaces
// g_ProgramOptions.gameFile.
void CommandLine_ParseArguments(const std::vector<std::string>& arguments);
// The same for a command line in one text, split by CommandLine_Split.
void CommandLine_Parse(const char* commandLine);
// Puts every option back to its value before any parse (a restart).
void Options_ResetAll();

// Reads the options file at `path` (a missing file changes nothing).
void OptionsIni_Read(const char* path);
// The options file's boolean: "True" 1, "False" 0, otherwise a number of at
// most five characters (longer text counts as 0).
bool OptionsIni_Bool(const char* text);
