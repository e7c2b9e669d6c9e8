#include "debug/Debugger.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "debug/DebugCommands.h"
#include "debug/DebugLink.h"
#include "net/SocketServer.h"
#include "os/MessagePump.h"
#include "platform/Dialogs.h"
#include "startup/GameHeader.h"
#include "startup/GameSpeed.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "startup/Scripts.h"
#include "world/FrameLoop.h"

#include <SDL.h>

#include <algorithm>

namespace {

constexpr uint32_t kWaitPollMillis = 16;
// Start-up waits this long for the debugger the options name to connect,
// and, from the first connection, at least this long for its breakpoints;
// then the game goes on without waiting, whatever the debugger does.
constexpr int64_t kDebuggerWaitSeconds = 10;
constexpr int64_t kDebuggerWaitMicros = kDebuggerWaitSeconds * 1000000;

struct StartupWait {
    int64_t deadline = -1;  // engine clock when the wait ends; -1 before it began
    bool sawDebugger = false;
};
StartupWait g_wait;

void StartServer()
{
    DebugLinkState& l = Debug_Link();
    Debug_ClearBreakpoints();
    if (g_GameHeader.debuggerDisabled || l.server) return;
    g_OutputConsole.Output("Start debug server2\n");
    l.port = g_GameHeader.debuggerPort;
    Debug_StartPing(g_ProgramOptions.debuggerAddress, g_ProgramOptions.debuggerPort);
    if (!DbgServer()) {
        g_OutputConsole.Output("[DbgServer]Failed\n");
        l.server.reset();
        return;
    }
    // The game waits for a debugger only when the options name where it is.
    if (l.pingHost.empty()) return;
    Debug_OpenPingSocket();
    l.waiting = true;
    l.startupWait = true;
}

// The debugger never came, or the program was asked to quit: the game
// starts on its own (the server stays for a debugger that comes later).
bool StopWaiting(bool quitting)
{
    DebugLinkState& l = Debug_Link();
    if (quitting) {
        // Start-up goes on to the game's start, which pumps again: the quit
        // stays queued so that it ends the game there.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    } else if (g_wait.sawDebugger) {
        g_DebugConsole.Output("The debugger sent no breakpoints within %d seconds of connecting; the game goes on "
                              "without waiting for it\n",
                              int(kDebuggerWaitSeconds));
    } else {
        g_DebugConsole.Output("No debugger connected within %d seconds; the game goes on without it\n",
                              int(kDebuggerWaitSeconds));
    }
    l.startupWait = false;
    l.waiting = false;
    l.pingActive = false;
    return false;
}

// Start-up's wait: the link runs until the debugger sent its breakpoints,
// while the window's messages are pumped so that a quit ends it.
bool DebuggerWaiting()
{
    DebugLinkState& l = Debug_Link();
    if (!l.server || !l.startupWait) return false;
    const int64_t now = Timing_Time();
    if (g_wait.deadline < 0) g_wait.deadline = now + kDebuggerWaitMicros;
    if (l.connected && !g_wait.sawDebugger) {
        g_wait.sawDebugger = true;
        g_wait.deadline = std::max(g_wait.deadline, now + kDebuggerWaitMicros);
    }
    os::MessagePump_Run();
    if (g_Program.quitReceived) return StopWaiting(true);
    if (now > g_wait.deadline) return StopWaiting(false);
    if (l.breakpointsReceived) {
        l.startupWait = false;
        if (l.waiting) {
            // The game starts held until the debugger resumes it.
            g_OutputConsole.Output("...Waiting for debugger to connect...\n");
            l.paused = true;
        }
        return false;
    }
    Debug_UpdateServer();
    SDL_Delay(kWaitPollMillis);
    return true;
}

bool HoldsFrames() { return Debug_Link().server && Debug_Link().paused; }

void Connected(CSocket&)
{
    Debug_Connected();
    Debug_Link().vm.present = true;
}

void Disconnected(CSocket&) { Debug_Disconnected(); }

// A runtime error while a debugger is connected pauses the game; its text
// goes with the next paused-state reply.
bool PauseOnError(const char* text)
{
    DebugLinkState& l = Debug_Link();
    if (!l.connected || !l.server) return false;
    l.pendingError = text ? text : "";
    l.hasPendingError = true;
    l.vm.step.mode = VM_STEP_NONE;
    Debug_WaitWhilePaused();
    return true;
}

void Restarted() { Debug_ResumeBreakpoints(); }

int64_t Now() { return Timing_Time(); }

}  // namespace

void Debugger_Install()
{
    Program_Steps().debugServer = StartServer;
    Script_Hooks().debuggerWaiting = DebuggerWaiting;
    NetworkDebuggerHooks& net = Network_DebuggerHooks();
    net.packet = ProcessDebugPacket;
    net.connected = Connected;
    net.disconnected = Disconnected;
    FrameLoopHooks& frames = FrameLoop_Hooks();
    frames.debuggerHoldsFrames = HoldsFrames;
    frames.debuggerUpdate = Debug_UpdateServer;
    frames.debuggerRestarted = Restarted;
    VMDebugHooks& vm = VM_DebugHooks();
    vm.link = &Debug_Link().vm;
    vm.updateServer = Debug_UpdateServer;
    vm.waitWhilePaused = Debug_WaitWhilePaused;
    vm.nowMicros = Now;
    Debug_InstallBreakpointHooks();
    Error_Hooks().debuggerPause = PauseOnError;
    Dialog_DebuggerHooks().opening = Debug_ModalDialogOpening;
    Dialog_DebuggerHooks().closed = Debug_ModalDialogClosed;
}
