/*
 * Takes one data image through code loading, game data loading and script preparation, each stage
 * running only if the one before succeeded. The unload follows in either case, so a failed load is
 * cleaned up as well.
 */
#include "builder/LoadCheck.h"

#include "core/DebugConsole.h"
#include "core/EngineThread.h"
#include "core/RValue.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/Scripts.h"
#include "startup/WadFile.h"
#include "vm/FunctionTable.h"

namespace {

void Add(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result.real = 0;
    result.flags = 0;
    result.kind = RV_NUMBER;
}

// The built-ins the builder's seed games call.
void SetupLoadCheck()
{
    static bool done = false;
    if (done) return;
    done = true;
    Thread_MarkMainThread();
    int32_t id;
    // An entry already registered under the name is kept, not added a second time.
    if (!Function_Find("t_add", &id)) Function_Add("t_add", Add, -1);
    if (!Function_Find("t_record", &id)) Function_Add("t_record", Add, 1);
}

}  // namespace

bool LoadCheck_Run(const uint8_t* data, size_t size)
{
    SetupLoadCheck();
    WadFile_SetImage(data, size);
    bool loaded = Code_Load() && LoadGameData();
    // Must come before Script_Prepare.
    g_WadFile.globalScriptCount = 0;
    loaded = loaded && Script_Prepare();
    LoadCheck_Unload();
    return loaded;
}

void LoadCheck_Unload()
{
    Load_Reset();
    WadFile_Free();
    Program_FreeScriptObjects();
}
