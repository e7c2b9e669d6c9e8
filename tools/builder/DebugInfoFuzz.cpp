/*
 * Runs arbitrary bytes through the debug-information reader, then through a game loaded on top of
 * them. The small game is built once and its bytes are reused, while loading and unloading happen
 * on each run. The image has to be read before the load, because the code objects pick up their
 * positions and source text as they are made.
 */
#include "builder/DebugInfoFuzz.h"

#include "builder/DebugInfoWriter.h"
#include "builder/GameBuilder.h"
#include "builder/LoadCheck.h"
#include "core/EngineThread.h"
#include "core/MemoryManager.h"
#include "debug/DebugCommands.h"
#include "debug/DebugWire.h"
#include "startup/ChunkLoop.h"
#include "startup/GameFile.h"
#include "startup/WadFile.h"
#include "vm/CodeObject.h"
#include "vm/Listing.h"

#include <climits>
#include <string>

namespace {

// Three code entries, the last one a room instance's creation code.
const std::vector<uint8_t>& DebugGame()
{
    // Stays empty when parsing or building fails, so the next call tries again.
    static std::vector<uint8_t> base;
    if (base.empty()) {
        const char* text =
            "project Fuzz\n"
            "code a\npush.i 1\npopz.i\npush.i 2\npopz.i\nexit.i\nend\n"
            "code b\nexit.i\nend\n"
            "code cc\npush.i 3\npopz.i\nexit.i\nend\n"
            "object o\nroom r0\ninstance o 100001 code=cc\nroom-order 0\n";
        GameDescription g;
        std::string error;
        BuiltGame built;
        if (Game_ParseDescription(text, &g, &error) && Game_Build(g, &built, &error)) base = built.bytes;
    }
    return base;
}

// Every instruction offset of a code object, and a few outside its code;
// how many had a line.
int32_t AskEveryLine(const CCodeObject& code)
{
    int32_t found = 0;
    // An entry without bytecode counts as length 0 and is still asked at -4, 0 and 4.
    const int32_t length = code.m_bytecode ? code.m_bytecode->m_length : 0;
    const CodePosition* table = code.m_positions->Positions();
    const int32_t count = code.m_positions->PositionCount();
    // With a length of 8 this asks -4, 0, 4, 8 and 12.
    for (int32_t at = -4; at <= length + 4; at += 4) {
        const CodePosition* p = Code_FindPosition(table, count, at);
        char* file = nullptr;
        if (Code_GetLineNumber(p, code.m_source, &file) > 0) ++found;
        // The lookup can hand back a file name that belongs to the caller, so it is released on
        // each pass.
        MemoryManager::Free(file);
        Code_GetSourceLine(p, code.m_source);
    }
    Code_FindPosition(table, count, INT_MAX);
    return found;
}

}  // namespace

int32_t DebugInfoFuzz_Run(const uint8_t* image, size_t size)
{
    Thread_MarkMainThread();
    const std::vector<uint8_t>& base = DebugGame();
    // The outcome is not looked at: the game is loaded whatever the image held.
    DebugInfo_Read(std::string(reinterpret_cast<const char*>(image), size));
    WadFile_SetImage(base.data(), base.size());
    const bool loaded = Code_Load() && LoadGameData();
    int32_t lines = 0;
    if (loaded) {
        for (int32_t i = 0; i < Code_GetGameCode()->count; ++i) {
            const CCodeObject code(i);
            // AskEveryLine dereferences the positions, so entries without them are skipped here.
            if (code.m_positions) lines += AskEveryLine(code);
        }
        DebugReply reply;
        Debug_WriteSymbolInfo(reply);
    }
    // Also runs after a failed load, since Code_Load may have succeeded before LoadGameData
    // failed.
    LoadCheck_Unload();
    Game_FreePaths();
    return loaded ? lines : -1;
}

std::vector<std::vector<uint8_t>> DebugInfoFuzz_Seeds()
{
    // In the first text, offset 11 is the start of its second line and 17 the newline ending it.
    // In the last, 12 falls inside the "#line" directive and 30 in the line after it.
    const std::vector<DebugCodeSource> sources = {
        {"var x = 1;\nx = 2;\n", {{0, 0}, {8, 11}, {16, 17}}},
        {"return;", {{0, 0}}},
        {"// created\n#line rooms/r0 40\ny = 3;\n\xc3\xa9\n", {{0, 12}, {8, 30}}},
    };
    std::vector<uint8_t> lines = DebugInfo_WriteSources(sources);
    std::vector<uint8_t> names = DebugInfo_Write({"inst_100001", ""});
    return {lines, names};
}
