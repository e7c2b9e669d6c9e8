// The debug console's readers: command lines through the tokenizer and the
// executor, and texts through the log hook. The first byte picks: bit 0
// clear, the rest is one command line (cut at the first zero byte, at most
// the window's 1024 bytes); set, the rest is cut at zero bytes into texts
// that the console channels print, and the log must stay under its limit.
// The executor sees a small table of callables (one reading two numbers,
// so that short lines meet the padding; one raising; one echoing;
// script_execute and the script built-ins; the intrinsic throw), the
// built-in variables with their default accessors and a global object.
#include "harness/VMHarness.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptObject.h"
#include "debug/OverlayConsole.h"
#include "startup/Scripts.h"
#include "vm/ArgGetters.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Pair(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    RValue_SetReal(&result, QZGR(args, 0) + QZGR(args, 1));
}

void Raise(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Error_Raise("raised on purpose"); }

void Echo(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    for (int32_t i = 0; i < argc; ++i) g_DebugConsole.Output("%s\n", QZGS(args, i));
    RValue_SetReal(&result, argc);
}

void SetUpOnce()
{
    static VMHarness* vm = nullptr;
    if (vm) return;
    Function_Add("f_pair", Pair, 2);
    Function_Add("f_raise", Raise, 0);
    Function_Add("f_echo", Echo, -1);
    Script_RegisterFunctions();
    InitIntrinsicFunctions([](const char* name, TRoutine handler, int32_t argc) { Function_Add(name, handler, argc); });
    Variable_BuiltIn_Init();
    Variable_BuiltIn_AddInstance();
    Variable_BuiltIn_AddGlobals();
    Variable_BuiltIn_InstallBasic();
    vm = new VMHarness();
    CScriptObject* global = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Object_SetGlobal(global);
    GC_AddRoot(global);
    DebugOverlay_InstallConsoleLogHook();
}

void RunLine(const uint8_t* data, size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, std::min(line.find('\0'), size_t{1023}));
    int32_t count = 0;
    char** tokens = nullptr;
    DebugOverlay_ConsoleTokenize(line.data(), &count, &tokens);
    DebugOverlay_ConsoleExecute(count, tokens);
    Mem_Free(tokens);
}

void PrintTexts(const uint8_t* data, size_t size)
{
    const std::string all(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at <= all.size();) {
        const size_t end = std::min(all.find('\0', at), all.size());
        g_DebugConsole.Output("%s", all.substr(at, end - at).c_str());
        at = end + 1;
    }
    if (DebugOverlay_ConsoleLogText().size() > 10240) __builtin_trap();  // the log may hold its limit exactly
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536) return 0;
    SetUpOnce();
    if (data[0] & 1) {
        PrintTexts(data + 1, size - 1);
    } else {
        RunLine(data + 1, size - 1);
    }
    GC_CollectAll();
    return 0;
}
