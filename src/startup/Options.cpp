/*
 * Gathers the run's settings from the command line and then from the options file, mostly into
 * g_ProgramOptions and partly into switches owned by other modules. A command line is split into
 * tokens, copied for the scripts, and matched against kOptions, whose functions store the values.
 * OptionsIni_Read parses its file into sections and applies the keys it knows. It has to come
 * after the command line, because the "Given" marks left by the parse tell it which keys to pass
 * over.
 */
#include "startup/Options.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "startup/ChunkLoop.h"
#include "startup/GameHeader.h"
#include "startup/Program.h"
#include "vm/CodeObject.h"
#include "vm/VMState.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

ProgramOptions g_ProgramOptions;

namespace {

constexpr uint32_t kDebugOverlayFlags = 0x40000002u;
constexpr uint32_t kAudioDebugFlags = 0x40000010u;

// The arguments as the scripts see them (parameter_string): at most
// kCommandLineMaxTokens, each cut to kCommandLineTokenBytes - 1 bytes.
std::vector<std::string> g_tokens;

// --- Options -----------------------------------------------------------------

using OptionFn = void (*)(ProgramOptions& o, const char* value);

// The function gets the following argument as its value when takesValue is set, and an empty text
// otherwise.
struct Option {
    const char* name;
    bool takesValue;
    OptionFn apply;
};

// The order of arguments matters: "-debug -game x" sets the flags, "-game x -debug" does not.
void SetDebug(ProgramOptions& o, const char*)
{
    // Only before a game file is known: a game beside the program wins.
    if (o.gameFile.empty()) o.debugFlags[0] = o.debugFlags[1] = kDebugOverlayFlags;
}

// Reaches beyond the options: the error state and the garbage collector keep their own headless
// switches, which Options_ResetAll has to clear separately.
void SetHeadless(ProgramOptions& o, const char*)
{
    o.headless = true;
    o.minidump = true;
    g_ErrorState.headless = true;
    GC_SetHeadless(true);
}

// Text other than "main" and "span" is read as a number: "2" gives mode 1 with index 2, and a word
// that is no number gives index 0.
void SetMonitor(ProgramOptions& o, const char* v)
{
    if (strcmp(v, "main") == 0) {
        o.monitorMode = 0;
    } else if (strcmp(v, "span") == 0) {
        o.monitorMode = 2;
    } else {
        o.monitorMode = 1;
        o.monitorIndex = static_cast<int32_t>(strtol(v, nullptr, 10));
    }
}

// Keeps an option known without acting on it. For one that takes a value this still matters: the
// value is consumed and not looked up as an option itself.
void Accept(ProgramOptions&, const char*) {}

// -profiledump takes two values; the second is read here.
void SetProfileDump(ProgramOptions& o, const char* v);

// Names match exactly, case included. An entry that takes a value consumes the next argument
// whatever it looks like, so "-output -debug" logs to "-debug" and sets no debug flags.
constexpr Option kOptions[] = {
    {"-game", true, [](ProgramOptions& o, const char* v) { o.gameFile = v; }},
    {"-exit", true, [](ProgramOptions& o, const char* v) { o.exitGame = v; }},
    {"-dir", true, Accept},
    {"-qzdebugpath", true, Accept},
    {"-debug", false, SetDebug},
    {"-trace", false, [](ProgramOptions&, const char*) { g_VMTrace = true; }},
    {"-vmtrace", false, [](ProgramOptions& o, const char*) { o.vmTraceSwitch = true; }},
    {"-ext", false, [](ProgramOptions& o, const char*) { o.extensionsOff = true; }},
    {"-noerrors", false, [](ProgramOptions&, const char*) { g_ErrorState.dialogsEnabled = false; }},
    {"-oldexec", false, [](ProgramOptions&, const char*) { g_CodeExecutionEnabled = false; }},
    {"-noaudio", false, [](ProgramOptions& o, const char*) { o.audioOff = true; }},
    {"-inawindow", false, [](ProgramOptions&, const char*) { g_HeaderSwitches.inAWindow = true; }},
    {"-minidump", false, [](ProgramOptions& o, const char*) { o.minidump = true; }},
    {"-fullminidump", false, [](ProgramOptions& o, const char*) { o.minidump = o.fullMinidump = true; }},
    {"-minidumpdir", true, [](ProgramOptions& o, const char* v) { o.minidumpDir = v; }},
    {"-outputdebugstring", false, [](ProgramOptions&, const char*) { Console_SetOutputDebugString(true); }},
    {"-output", true, [](ProgramOptions&, const char* v) { Console_SetOutputLog(v); }},
    {"-debugoutput", true, [](ProgramOptions&, const char* v) { Console_SetDebugOutputLog(v); }},
    {"-record", true, [](ProgramOptions& o, const char* v) { o.recordFile = v; }},
    {"-playback", true, [](ProgramOptions& o, const char* v) { o.playbackFile = v; }},
    {"-steam", false, [](ProgramOptions& o, const char*) { o.restricted = true; }},
    {"-audiodebug", false, [](ProgramOptions& o, const char*) { o.debugFlags[0] |= kAudioDebugFlags; }},
    {"-networkdebug", false, [](ProgramOptions& o, const char*) { o.networkDebug = true; }},
    {"-headless", false, SetHeadless},
    {"-profiledump", true, SetProfileDump},
    {"-sleepmargin", true,
     [](ProgramOptions& o, const char* v) {
         o.sleepMargin = static_cast<int32_t>(strtol(v, nullptr, 10));
         // Two marks with different reach: sleepMarginGiven keeps the options file from replacing
         // the margin, sleepMarginSet puts it ahead of the game's own.
         o.sleepMarginGiven = o.sleepMarginSet = true;
     }},
    {"-multivb", false, [](ProgramOptions& o, const char*) { o.vertexBufferMethodGiven = true; }},
    {"-novb", false, [](ProgramOptions& o, const char*) { o.vertexBufferMethodGiven = true; }},
    {"-manualvsync", false, [](ProgramOptions& o, const char*) { o.manualVsyncGiven = true; }},
    {"-nodirectinput", false, [](ProgramOptions& o, const char*) { o.noDirectInput = true; }},
    {"-wallpaper", false, [](ProgramOptions& o, const char*) { o.wallpaper = true; }},
    {"-monitor", true, SetMonitor},
    {"-compresstextures", false, Accept},
    {"-software", false, Accept},
    {"-intel", false, Accept},
    {"-vanillaGFX", false, Accept},
    {"-runTest", false, Accept},
    {"-nosteamrestart", false, Accept},
};

// The parse's arguments and the next one to read, for options with a second value.
const std::vector<std::string>* g_parseArgs = nullptr;
// Shared by the parse loop and NextArgument, so an option that reads a second value also moves the
// loop past it.
size_t g_parseNext = 0;

// The next argument of the parse, "" past the end.
std::string NextArgument()
{
    if (!g_parseArgs || g_parseNext >= g_parseArgs->size()) return std::string();
    return (*g_parseArgs)[g_parseNext++];
}

void SetProfileDump(ProgramOptions& o, const char* v)
{
    o.profileDumpFile = v;
    // With "-profiledump out 5" the loop has already taken "out" as v, and this call takes "5".
    o.profileDumpNumber = static_cast<int32_t>(strtol(NextArgument().c_str(), nullptr, 10));
}

const Option* FindOption(const char* token)
{
    for (const Option& option : kOptions)
        if (strcmp(option.name, token) == 0) return &option;
    return nullptr;
}

// Clears only some settings; the others, such as headless or the game file, carry over from an
// earlier parse until Options_ResetAll.
void BeginParse()
{
    g_tokens.clear();
    g_CodeExecutionEnabled = true;
    ProgramOptions& o = g_ProgramOptions;
    o.extensionsOff = false;
    o.recordFile.clear();
    o.playbackFile.clear();
    o.audioOff = false;
    g_HeaderSwitches.inAWindow = false;
    o.debugFlags[0] = 0;
}

}  // namespace

// Bytes below '!' (space and control characters) separate tokens; the unsigned cast keeps bytes
// from 0x80 up, as in UTF-8 names, from counting as negative and so as separators. Returns the
// place just after the token, where the next call goes on.
const char* CommandLine_ReadToken(const char* at, std::string* token)
{
    token->clear();
    while (*at && static_cast<unsigned char>(*at) < '!') ++at;
    bool quoted = false;
    for (; *at && (quoted || static_cast<unsigned char>(*at) >= '!'); ++at) {
        // A quote only switches the mode and is dropped, so it may stand inside a token: "My
        // Game"/data becomes My Game/data. Without a closing quote the token runs to the end of
        // the text.
        if (*at == '"') {
            quoted = !quoted;
        } else {
            token->push_back(*at);
        }
    }
    return at;
}

std::vector<std::string> CommandLine_Split(const char* text)
{
    std::vector<std::string> tokens;
    std::string token;
    for (const char* at = text ? text : "";;) {
        const char* next = CommandLine_ReadToken(at, &token);
        // Nothing read and no progress means the end of the text. An empty token alone does not,
        // since it may come from a pair of quotes.
        if (next == at && token.empty()) break;
        // An empty token counts only when more text follows it.
        if (!token.empty() || *next) tokens.push_back(token);
        at = next;
    }
    return tokens;
}

int32_t CommandLine_TokenCount() { return static_cast<int32_t>(g_tokens.size()); }

// The pointer is good until the next parse or reset clears the tokens.
const char* CommandLine_TokenAt(int32_t index)
{
    return index >= 0 && index < CommandLine_TokenCount() ? g_tokens[static_cast<size_t>(index)].c_str() : nullptr;
}

void CommandLine_ParseArguments(const std::vector<std::string>& arguments)
{
    BeginParse();
    for (const std::string& argument : arguments) {
        // The limits on count and length apply to the scripts' copy only; the options below are
        // read from the full arguments.
        if (static_cast<int32_t>(g_tokens.size()) >= kCommandLineMaxTokens) break;
        g_tokens.push_back(argument.substr(0, kCommandLineTokenBytes - 1));
    }
    // Borrowed for the length of the loop and cleared afterwards, so NextArgument cannot reach the
    // caller's list once it may be gone.
    g_parseArgs = &arguments;
    for (g_parseNext = 0; g_parseNext < arguments.size();) {
        const Option* option = FindOption(arguments[g_parseNext++].c_str());
        if (!option) continue;
        const std::string value = option->takesValue ? NextArgument() : std::string();
        option->apply(g_ProgramOptions, value.c_str());
    }
    g_parseArgs = nullptr;
}

void CommandLine_Parse(const char* commandLine) { CommandLine_ParseArguments(CommandLine_Split(commandLine)); }

// Goes further than BeginParse: it replaces the whole of g_ProgramOptions and also puts back the
// switches that options set in other modules.
void Options_ResetAll()
{
    g_ProgramOptions = ProgramOptions();
    g_tokens.clear();
    g_VMTrace = false;
    g_CodeExecutionEnabled = true;
    g_HeaderSwitches = HeaderSwitches();
    g_ErrorState.dialogsEnabled = true;
    g_ErrorState.headless = false;
    GC_SetHeadless(false);
    Console_SetOutputLog(nullptr);
    Console_SetDebugOutputLog(nullptr);
    Console_SetOutputDebugString(false);
}

// --- The options file ------------------------------------------------------------

namespace {

// Makes section and key names equal whatever their case, so "sleepmargin" in the file answers a
// lookup of "SleepMargin".
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
using IniSections = std::map<std::string, std::map<std::string, std::string, NoCase>, NoCase>;

// Also strips "\r", which std::getline leaves at the end of lines from files with Windows line
// ends.
std::string Trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Keys ahead of the first section header go under the empty section name. A section that appears
// twice is merged, and the last value of a repeated key wins.
IniSections ParseIni(std::istream& in)
{
    IniSections sections;
    std::string section;
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        // Comments count only at the start of a line; a ';' after a value stays part of it.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // For "[Windows]" the bracket is at 8, so 7 characters are taken. Without a closing
            // bracket the rest of the line is the name.
            section = Trim(line.substr(1, line.find(']') - 1));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = Trim(line.substr(eq + 1));
        // One pair of quotes is removed after trimming, so spaces inside them are kept. The size
        // check keeps a lone quote from passing as a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        sections[section][Trim(line.substr(0, eq))] = value;
    }
    return sections;
}

// Points into the map, so the result must not outlive ini. Null means the section or the key is
// absent.
const std::string* Key(const IniSections& ini, const char* section, const char* key)
{
    const auto s = ini.find(section);
    if (s == ini.end()) return nullptr;
    const auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
}

// A missing key and a value that is no number both give 0; callers that must tell absence apart
// ask Key first.
int32_t KeyNumber(const IniSections& ini, const char* section, const char* key)
{
    const std::string* v = Key(ini, section, key);
    return v ? static_cast<int32_t>(strtol(v->c_str(), nullptr, 10)) : 0;
}

void ReadWindowsSection(const IniSections& ini)
{
    ProgramOptions& o = g_ProgramOptions;
    if (!o.vertexBufferMethodGiven) (void)KeyNumber(ini, "Windows", "VertexBufferMethod");
    // Can only turn manualSync on; a 0 leaves it as it was.
    if (!o.manualVsyncGiven && KeyNumber(ini, "Windows", "AlternateSyncMethod") != 0) o.manualSync = true;
    // Setting the margin here also marks it as set, so the game's @@SleepMargin no longer replaces
    // it. The order of strength is command line, options file, game.
    if (!o.sleepMarginGiven && Key(ini, "Windows", "SleepMargin"))
        Program_SetSleepMargin(std::max(0, KeyNumber(ini, "Windows", "SleepMargin")));
}

// Each section naming a library to call before the graphics device exists.
void ReadPreGraphicsLibraries(const IniSections& ini)
{
    if (!Load_Hooks().preGraphicsInit) return;
    // Sections come in the map's sorted order, not in the order of the file.
    for (const auto& [section, keys] : ini) {
        const auto file = keys.find("PreGraphicsInitFile");
        if (file == keys.end()) continue;
        const auto argument = keys.find("PreGraphicsInitArg");
        Load_Hooks().preGraphicsInit(file->second.c_str(), argument == keys.end() ? "" : argument->second.c_str());
    }
}

void ReadDebugIP(const std::string& text)
{
    ProgramOptions& o = g_ProgramOptions;
    const size_t colon = text.find(':');
    // For "host:6510" the colon is at 4, giving "host" and 6510. Without a colon substr takes the
    // whole text and the port keeps its earlier value.
    o.debuggerAddress = text.substr(0, colon);
    if (colon != std::string::npos) o.debuggerPort = static_cast<int32_t>(strtol(text.c_str() + colon + 1, nullptr, 10));
    g_DebugConsole.Output("debugIP=%s Port=%d\n", o.debuggerAddress.c_str(), o.debuggerPort);
}

}  // namespace

// The two words are matched with their exact case, so "true" falls through to the number and gives
// false. "1" gives true, while a text of six or more characters such as "100000" gives false.
bool OptionsIni_Bool(const char* text)
{
    if (strcmp(text, "True") == 0) return true;
    if (strcmp(text, "False") == 0) return false;
    if (strlen(text) > 5) return false;
    return strtol(text, nullptr, 10) != 0;
}

void OptionsIni_Read(const char* path)
{
    std::ifstream file(path ? path : "");
    IniSections ini;
    // A file that does not open leaves ini empty, and the steps below then find no keys and change
    // nothing.
    if (file) ini = ParseIni(file);
    ReadWindowsSection(ini);
    for (const char* key : {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait", "OrientPortraitFlipped"})
        if (const std::string* v = Key(ini, "DEFAULT", key)) (void)OptionsIni_Bool(v->c_str());
    // Debug=0 does not clear flags that the command line has set.
    if (Key(ini, "DEFAULT", "Debug") && KeyNumber(ini, "DEFAULT", "Debug") != 0)
        g_ProgramOptions.debugFlags[0] = kDebugOverlayFlags;
    // Here the key's presence is enough: Trace=0 turns off a trace that -trace had turned on.
    if (Key(ini, "DEFAULT", "Trace")) g_VMTrace = KeyNumber(ini, "DEFAULT", "Trace") != 0;
    if (const std::string* ip = Key(ini, "DEFAULT", "debugIP")) ReadDebugIP(*ip);
    ReadPreGraphicsLibraries(ini);
}
