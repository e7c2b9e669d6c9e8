#include "world/GameChange.h"

#include "core/DebugConsole.h"
#include "core/GarbageCollector.h"
#include "core/RValue.h"
#include "os/Clock.h"
#include "os/Env.h"
#include "os/ExitFolder.h"
#include "os/Paths.h"
#include "os/Process.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "startup/SharedBlock.h"
#include "vm/ArgGetters.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

GameChangeHooks g_gameChangeHooks;

// The new process writes the word: it is read afresh every time.
int32_t Acknowledgement(const SharedRavlinBlock* block)
{
    const auto* bytes = reinterpret_cast<const volatile unsigned char*>(block);
    return *reinterpret_cast<const volatile int32_t*>(bytes + offsetof(SharedRavlinBlock, handOverCounter));
}

void Run(void (*step)())
{
    if (step) step();
}

// Exclusive full screen does not hand over cleanly: the window becomes a
// borderless one over its monitor first.
void LeaveExclusiveFullscreen(SharedRavlinBlock* block)
{
    if (!block->fullscreen || block->borderlessFullscreen) return;
    g_DebugConsole.Output("WARNING: game_change() called while in full-screen mode! This will not transition cleanly "
                          "due to mode switching. Use of windowed/borderless full-screen is suggested instead.\n");
    Run(g_gameChangeHooks.leaveFullscreen);
    block->fullscreen = 1;
}

// Names the block to the new process.
void PublishBlock(int fd)
{
    char text[32];
    snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(fd));
    os::Env_Set(kSharedBlockVariable, text);
}

void ShutDownEngine()
{
    if (!g_ProgramOptions.audioOff) Run(Program_Steps().audioQuit);
    Run(g_gameChangeHooks.releaseGraphics);
    Run(g_gameChangeHooks.freeBuffers);
    GC_ClearGlobalObjects();
    Run(g_gameChangeHooks.freeDataStructures);
    GC_CollectAll();
    GC_Reset();
}

[[noreturn]] void EndProcess(int code)
{
    fflush(nullptr);
    os::ExitFolder_Remove();
    _exit(code);
}

// Waits until the new process acknowledges (exit code 0) or ends first
// (exit code 1): a process that is gone can never acknowledge.
[[noreturn]] void WaitForHandOver(const SharedRavlinBlock* block, int32_t before, int pid)
{
    for (;;) {
        if (Acknowledgement(block) != before) EndProcess(0);
        int status = 0;
        if (os::Process_Ended(pid, &status)) {
            // It may have acknowledged just before it ended.
            if (Acknowledgement(block) != before) EndProcess(0);
            g_DebugConsole.Output("game_change: the new process ended before taking over (status %d)\n", status);
            EndProcess(1);
        }
        os::Sleep_Millis(1);
    }
}

}  // namespace

GameChangeHooks& World_GameChangeHooks() { return g_gameChangeHooks; }

void GameChange_Launch(const char* directory, const char* parameters)
{
    const std::string program = os::Path_ProgramFile();
    if (program.empty()) return;
    // No length limit of our own: a folder past the system's limit fails
    // the launch below, with the error logged.
    const std::string folder = os::Path_CurrentDirectory() + (directory ? directory : "");
    g_DebugConsole.Output("Setting workingdir to %s\n", folder.c_str());
    SharedBlock_Init();
    // Without a block to hand (the start-up said game_change is unavailable)
    // the new process could never acknowledge.
    const int fd = SharedBlock_Handle();
    if (fd < 0) return;
    SharedRavlinBlock* block = SharedBlock_Get();
    Run(g_gameChangeHooks.saveWindow);
    PublishBlock(fd);
    const int32_t before = Acknowledgement(block);
    LeaveExclusiveFullscreen(block);
    std::vector<std::string> args = CommandLine_Split(parameters);
    args.insert(args.begin(), program);
    int pid = -1;
    if (const int error = os::Process_Spawn("/proc/self/exe", args, folder, fd, &pid)) {
        g_DebugConsole.Output("CreateProcess() failed with error code: 0x%x\n", static_cast<unsigned>(error));
        os::Env_Unset(kSharedBlockVariable);
        return;
    }
    block->startedThreadId = static_cast<uint32_t>(pid);
    ShutDownEngine();
    WaitForHandOver(block, before, pid);
}

void F_GameChange(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const std::string directory = QZGS(args, 0);
    const std::string parameters = QZGS(args, 1);
    GameChange_Launch(directory.c_str(), parameters.c_str());
}
