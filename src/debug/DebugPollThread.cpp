/*
 * While a modal dialog is open, a background thread serves the debug server in its place, polling
 * every 16 ms. Opening starts the thread only for a connected debugger; closing stops and joins
 * it. g_thread has no lock, so starting and stopping belong on one thread.
 */
#include "core/DebugEvents.h"
#include "debug/DebugLink.h"
#include "net/NetworkState.h"
#include "startup/GameHeader.h"

#include <atomic>
#include <chrono>
#include <thread>

void Debug_MarkPollThread();

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(16);

std::thread g_thread;
std::atomic<bool> g_stop{false};

void PollThreadProc()
{
    Debug_MarkPollThread();
    while (!g_stop.load()) {
        Debug_ProcessServer();
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

void Debug_StartPollThread()
{
    DebugLinkState& l = Debug_Link();
    l.vm.profilerSuspended = true;
    l.vm.profilerActive = false;
    // Assigning over a joinable std::thread would terminate the program.
    if (g_thread.joinable()) return;
    g_stop = false;
    g_thread = std::thread(PollThreadProc);
}

void Debug_StopPollThread()
{
    Debug_Link().vm.profilerSuspended = false;
    if (!g_thread.joinable()) return;
    // Set before the join, which otherwise would never return.
    g_stop = true;
    g_thread.join();
}

void Debug_ModalDialogOpening()
{
    if (!Debug_IsConnected() || !Debug_Link().server) return;
    if (!g_GameHeader.debuggerDisabled) Debug_AddEvent(DEBUG_EVENT_MESSAGE, "Show modal dialog");
    Debug_StartPollThread();
}

void Debug_ModalDialogClosed() { Debug_StopPollThread(); }
