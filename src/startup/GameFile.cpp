#include "startup/GameFile.h"

#include "core/DebugConsole.h"
#include "os/Clock.h"
#include "os/Env.h"
#include "os/MessageBox.h"
#include "os/Paths.h"
#include "os/Stdio.h"
#include "startup/AtNames.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "startup/WadFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

struct GamePaths {
    std::string programPath;
    std::string bundle;
    std::string savePrefix;
    bool noSaveArea = false;  // none could be made: not tried (and said) again
    std::string debugImage;
    DebugInfoTables debug;
};
GamePaths g_paths;

// The text up to the last "/" (else the last "\"), or npos.
size_t LastSeparator(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash != std::string::npos ? slash : path.rfind('\\');
}

std::string OptionsFileOf(const std::string& game)
{
    const size_t at = LastSeparator(game);
    return at == std::string::npos ? std::string() : game.substr(0, at) + "/options.ini";
}

std::string DebugFileOf(const std::string& game)
{
    const size_t dot = game.rfind('.');
    return dot == std::string::npos ? std::string() : game.substr(0, dot) + ".qzdebug";
}

// The game's folder, framed in rules, is said when the game file is found.
void SayWorkingDirectory(const std::string& game)
{
    const size_t at = LastSeparator(game);
    if (at == std::string::npos) return;
    const std::string rule(73, '#');
    g_OutputConsole.Output("%s\n", rule.c_str());
    g_OutputConsole.Output("####!!!!$$$$$$ pwd - %s\n", game.substr(0, at + 1).c_str());
    g_OutputConsole.Output("%s\n", rule.c_str());
}

bool ReadWhole(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

uint32_t U32(const std::string& s, uint64_t at) { return Wad_ReadU32(reinterpret_cast<const uint8_t*>(s.data()) + at); }

// A u32 count and that many u32 values at `at` inside the chunk; false when they do not fit.
bool CountedList(const std::string& s, uint64_t at, uint64_t end, uint32_t* count, const uint8_t** list)
{
    if (at + 4 > end) return false;
    const uint32_t n = U32(s, at);
    if (at + 4 + 4ull * n > end) return false;
    *count = n;
    *list = reinterpret_cast<const uint8_t*>(s.data()) + at + 4;
    return true;
}

void DebugChunk(const std::string& s, uint32_t tag, uint64_t at, uint64_t end)
{
    DebugInfoTables& d = g_paths.debug;
    if (tag == Wad_Tag("DBGI")) {
        if (CountedList(s, at, end, &d.codeCount, &d.codeToDebug))
            CountedList(s, at + 4 + 4ull * d.codeCount, end, &d.entryCount, &d.entryOffsets);
    } else if (tag == Wad_Tag("SCPT")) {
        CountedList(s, at, end, &d.sourceCount, &d.sources);
    } else if (tag == Wad_Tag("INST")) {
        if (at + 4 <= end) {
            d.instanceCount = U32(s, at);
            d.instances = reinterpret_cast<const uint8_t*>(s.data()) + at + 4;
        }
    }
}

// The folder holding the game file (the working folder for a bare name).
std::string GameFolder(const std::string& game)
{
    const size_t at = LastSeparator(game);
    if (at == std::string::npos) return os::Path_CurrentDirectory();
    return at == 0 ? std::string("/") : game.substr(0, at);
}

// The game file as it will be read: in the bundle when it is there, else in
// the save area. A name that exists but cannot be read is kept, so that the
// read says why.
std::string ResolveGameFile(const std::string& name)
{
    std::error_code error;
    if (os::File_CanRead(name) || std::filesystem::exists(name, error)) return name;
    g_DebugConsole.Output("not in bundle\n");
    return Game_GetSavePrePend() + name;
}

bool ReadImage(const std::string& path)
{
    const int64_t start = os::Clock_Micros();
    const bool ok = WadFile_Read(path.c_str());
    if (ok) {
        g_DebugConsole.Output("Loaded File %s(%d)\n", path.c_str(), static_cast<int32_t>(g_WadFile.size));
    } else {
        g_DebugConsole.Output("FAILED to load File %s\n", path.c_str());
    }
    g_DebugConsole.Output("Reading File %s took %d ms\n", path.c_str(),
                          static_cast<int32_t>((os::Clock_Micros() - start) / 1000));
    return ok;
}

// The text with control bytes (and DEL) as \xNN.
std::string Printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        char escaped[5];
        snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
    }
    return out;
}

}  // namespace

const std::string& DebugInfo_Image() { return g_paths.debugImage; }

void DebugInfo_Read(std::string image)
{
    g_paths.debug = DebugInfoTables();
    g_paths.debugImage = std::move(image);
    const std::string& s = g_paths.debugImage;
    if (s.size() < 8 || static_cast<uint64_t>(U32(s, 4)) + 8 != s.size()) return;
    for (uint64_t at = 8; at + 8 <= s.size();) {
        const uint32_t tag = U32(s, at);
        const uint32_t size = U32(s, at + 4);
        const uint64_t end = std::min<uint64_t>(at + 8 + size, s.size());
        const char name[5] = {s[at], s[at + 1], s[at + 2], s[at + 3], '\0'};
        g_DebugConsole.Output("Process Chunk: %s   %d\n", name, static_cast<int32_t>(size));
        if (size != 0) DebugChunk(s, tag, at + 8, end);
        at = at + 8 + size;
    }
}

const DebugInfoTables& Game_DebugInfo() { return g_paths.debug; }

bool RavlinLoadGame()
{
    std::string& game = g_ProgramOptions.gameFile;
    g_DebugConsole.Output("RavlinLoadGame: %s\n", game.c_str());
    if (game.empty()) {
        // There is no file dialog to ask with: say what is missing.
        Platform_ShowStartupError("Unable to find game!!: no game file (give one with -game FILE, or put data.win beside "
                             "the program or in the working directory)");
        return false;
    }
    SayWorkingDirectory(game);
    const std::string path = ResolveGameFile(game);
    g_DebugConsole.Output("QZG Game launching. Game file: %s\n", game.c_str());
    const std::string ini = OptionsFileOf(game);
    if (!ini.empty()) {
        g_DebugConsole.Output("Checking if INIFile exists at %s\n", ini.c_str());
        if (os::File_CanRead(ini)) g_DebugConsole.Output("INIFile %s Exists, loading....\n", ini.c_str());
    }
    OptionsIni_Read(ini.c_str());
    std::string debugImage;
    const std::string debugFile = DebugFileOf(game);
    // A game without a debug file keeps none of an earlier game's.
    if (debugFile.empty() || !os::File_CanRead(debugFile) || !ReadWhole(debugFile, &debugImage)) debugImage.clear();
    DebugInfo_Read(std::move(debugImage));
    if (ReadImage(path)) return true;
    if (g_WadFile.problem == "not found") {
        Platform_ShowStartupError(("Unable to find game!!: " + game).c_str());
    } else {
        Game_ReportLoadFailure();
    }
    return false;
}

void Game_UnpackAtNames() { Unpack_AtNames(GameFolder(g_ProgramOptions.gameFile)); }

void Game_ReportLoadFailure()
{
    std::string problem = Wad_Problem();
    if (problem.empty()) problem = "could not be loaded";
    // The name and the file's own bytes reach the terminal escaped.
    const std::string line = "Unable to load game " + Printable(g_ProgramOptions.gameFile) + ": " + Printable(problem);
    Platform_ShowStartupError(line.c_str());
}

const std::string& Program_GetPath()
{
    if (g_paths.programPath.empty()) g_paths.programPath = os::Path_ProgramFile();
    return g_paths.programPath;
}

const std::string& Game_GetBundleDirectory()
{
    if (g_paths.bundle.empty()) {
        const std::string& game = g_ProgramOptions.gameFile;
        const size_t at = LastSeparator(game);
        g_paths.bundle = (at == std::string::npos ? std::string() : game.substr(0, at)) + "/";
    }
    return g_paths.bundle;
}

namespace {

// The one folder of the save area the project's name gives, said when it
// differs from the name.
std::string ProjectFolder(const std::string& project)
{
    if (project.empty()) {
        g_DebugConsole.Output("The game has no project name: saving in \"%s\"\n", kUnnamedProjectFolder);
        return kUnnamedProjectFolder;
    }
    const std::string folder = os::Path_PlainFolderName(project);
    if (project.size() > os::kFolderNameMaxBytes) {
        g_DebugConsole.Output("The project name is too long for a folder name (%u bytes): saving in \"%s\"\n",
                              static_cast<unsigned>(project.size()), folder.c_str());
    } else if (folder != project) {
        g_DebugConsole.Output("The project name \"%s\" is not a folder name: saving in \"%s\"\n", project.c_str(),
                              folder.c_str());
    }
    return folder;
}

void SayOnStderr(const std::string& text) { os::Stderr_Write(text.data(), text.size()); }

// $XDG_DATA_HOME, else ~/.local/share; a relative value does not count.
bool DataHome(std::string* base)
{
    if (os::Env_GetAbsolutePath("XDG_DATA_HOME", base)) return true;
    std::string home;
    if (!os::Env_GetAbsolutePath("HOME", &home)) return false;
    *base = home + "/.local/share";
    return true;
}

}  // namespace

const std::string& Game_GetSavePrePend()
{
    // Without a game there is nothing to save for; a game's name is known
    // once its header is read.
    const bool named = !g_GameHeader.projectName.empty();
    const bool unnamedGame = !named && g_WadFile.header && !g_ProgramOptions.gameFile.empty();
    if (!g_paths.savePrefix.empty() || g_paths.noSaveArea || !(named || unnamedGame)) return g_paths.savePrefix;
    const std::string folder = ProjectFolder(g_GameHeader.projectName);
    std::string base;
    if (DataHome(&base)) {
        g_paths.savePrefix = base + "/" + folder + "/";
    } else {
        std::string why;
        g_paths.savePrefix = os::Dir_UserTemp("save", folder, &why);
        if (g_paths.savePrefix.empty()) {
            g_paths.noSaveArea = true;
            SayOnStderr("No home folder is set and no private folder could be made (" + why +
                        "): only granted places are written\n");
            return g_paths.savePrefix;
        }
        SayOnStderr("No home folder is set: saving in \"" + g_paths.savePrefix + "\"\n");
    }
    g_DebugConsole.Output("SavePrePend = %s\n", g_paths.savePrefix.c_str());
    return g_paths.savePrefix;
}

void Game_FreePaths()
{
    const std::string program = g_paths.programPath;
    g_paths = GamePaths();
    g_paths.programPath = program;  // the program does not move
}
