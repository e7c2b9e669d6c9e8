/*
 * Runs the game's end of the debugger connection: a listening server and a ping that announces the
 * game until a debugger connects. Debug_UpdateServer does one pass of this work, and
 * Debug_WaitWhilePaused takes over while the game is held, so requests are still answered. Both
 * reach the request handlers through Debug_ProcessServer, and those handlers change the shared
 * g_link state that the two loops test straight afterwards. A null server in g_link turns the
 * passes into no-ops and ends a hold.
 */
#include "debug/DebugLink.h"

#include "core/DebugConsole.h"
#include "input/IOState.h"
#include "layers/View.h"
#include "net/NetSocket.h"
#include "net/NetworkState.h"
#include "net/SocketServer.h"
#include "os/MessagePump.h"
#include "os/Socket.h"
#include "platform/Window.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"
#include "world/FrameSpans.h"
#include "world/FrameLoop.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <SDL.h>
#include <arpa/inet.h>

namespace {

DebugLinkState g_link;
std::unique_ptr<CSocket> g_pingSocket;

// One of these bits (0, 1 or 20) is enough to exclude an instance from picking.
constexpr uint32_t kPickSkipFlags = 0x100003u;

// The server listens on loopback unless the ping target names another host,
// and then takes only that host: a debugger writes into the game's code.
sockaddr_in6 g_bindAddress{};
sockaddr_in6 g_debuggerHost{};

const sockaddr_in6* OnlyPeer()
{
    if (!Network_ResolveAddress(g_link.pingHost.c_str(), &g_debuggerHost)) {
        // A host that does not resolve admits nobody rather than anybody.
        g_debuggerHost = sockaddr_in6{};
        g_debuggerHost.sin6_family = AF_INET6;
    }
    return &g_debuggerHost;
}

// Null means the ping target is another host; DbgServer then restricts the server to that peer. An
// empty host counts as local.
const sockaddr_in6* BindAddress()
{
    const std::string& host = g_link.pingHost;
    if (!host.empty() && host != "127.0.0.1" && host != "localhost" && host != "::1") return nullptr;
    g_bindAddress = sockaddr_in6{};
    g_bindAddress.sin6_family = AF_INET6;
    // The address family is IPv6, so IPv4 loopback is given in its mapped form.
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &g_bindAddress.sin6_addr);
    return &g_bindAddress;
}

void SendPing()
{
    DebugLinkState& l = g_link;
    std::lock_guard lock(Network_Lock());
    // Stamped before the socket check, so a missing socket or a failed send still waits a full
    // interval.
    l.lastPingMicros = Timing_Time();
    g_OutputConsole.Output("PingIP %s Port:%d\n", l.pingHost.c_str(), l.pingPort);
    if (!g_pingSocket) return;
    static const uint8_t kPing[8] = {'V', 'X', 'S', ':', 'P', 'i', 'n', 'g'};
    const int sent = g_pingSocket->SendTo(l.pingHost.c_str(), l.pingPort, kPing, 8, true);
    g_DebugConsole.Output("---sent= %d\n", sent);
}

// Once 128 samples are held, newer ones are dropped until a status request empties the list.
void RecordFpsSample()
{
    std::vector<float>& samples = g_link.fpsSamples;
    if (samples.capacity() < size_t(kFpsSampleCapacity)) samples.reserve(kFpsSampleCapacity);
    if (samples.size() < size_t(kFpsSampleCapacity)) samples.push_back(OverlayFrameFps);
}

void KillServer()
{
    g_OutputConsole.Output("Killing debug server\n");
    g_link.quitRequested = false;
    g_link.server.reset();
}

}  // namespace

DebugLinkState& Debug_Link() { return g_link; }

bool Debug_IsConnected() { return g_link.connected; }

bool DbgServer()
{
    DebugLinkState& l = g_link;
    if (!l.networkReady) {
        g_OutputConsole.Output("m_Debugger already set\n");
        return false;
    }
    const sockaddr_in6* address = BindAddress();
    for (int32_t attempt = 0; attempt < kServerAttempts; ++attempt) {
        // The port moves only after a failure: from 6502 with two failed starts, the server ends
        // on 6504. If all five fail, the port stays at the last one tried.
        if (attempt > 0) ++l.port;
        g_OutputConsole.Output("Creating Debugger server port:%d\n", int(l.port));
        auto server = std::make_unique<CSocketServer>(false);
        server->debuggerServer = true;
        server->bindAddress = address;
        if (!address) server->onlyPeer = OnlyPeer();
        if (server->Start(kSocketTcp, int32_t(l.port), 1) != 0) continue;
        l.server = std::move(server);
        g_OutputConsole.Output("[DbgServer]%d\n", int(l.port));
        return true;
    }
    return false;
}

void Debug_ProcessServer()
{
    if (g_link.server) g_link.server->Process();
}

void Debug_UpdateServer()
{
    DebugLinkState& l = g_link;
    if (!l.server) return;
    l.vm.step.lastUpdateMicros = Timing_Time();
    // Requests that set or clear breakpoints run inside the processing call, so the table may
    // differ by the time it is armed again.
    Debug_DisarmBreakpoints();
    Debug_ProcessServer();
    Debug_ArmBreakpoints();
    if (l.waiting && !l.paused) l.waiting = false;
    if (l.pingActive && Timing_Time() - l.lastPingMicros > kPingIntervalMicros) SendPing();
    if (l.paused) Debug_UpdateMousePick();
    else RecordFpsSample();
    // A quit request takes effect only after the debugger has disconnected, and outside the
    // server's own processing.
    if (!l.connected && l.quitRequested) KillServer();
}

int32_t Debug_WaitWhilePaused()
{
    DebugLinkState& l = g_link;
    l.paused = true;
    while (l.server) {
        Debug_UpdateMousePick();
        l.vm.step.lastUpdateMicros = Timing_Time();
        os::MessagePump_Run();
        // Read before the server pass, so requests already waiting get one last pass before the
        // hold ends.
        const bool quit = g_Program.quitReceived;
        Debug_ProcessServer();
        // Tested before the paused flag, so a step request wins; paused is left as it stands for
        // the caller.
        if (l.vm.step.mode >= VM_STEP_INTO) return 1;
        if (!l.paused || quit) return 0;
        // A held game need not spin a core: the debugger's next request
        // wakes the poll of the following pass.
        SDL_Delay(1);
    }
    l.paused = false;
    return 0;
}

// Both directions forget the step position. Resuming lifts the profiler's suspension but does not
// reactivate it.
void Debug_SetPaused(bool paused)
{
    DebugLinkState& l = g_link;
    l.vm.profilerSuspended = paused;
    l.vm.step.line = -1;
    l.vm.step.sourceKey = nullptr;
    l.vm.step.words = nullptr;
    l.vm.step.self = nullptr;
    l.paused = paused;
    if (paused) l.vm.profilerActive = false;
    else if (g_MainWindow.handle) SDL_RaiseWindow(static_cast<SDL_Window*>(g_MainWindow.handle));
}

void Debug_UpdateMousePick()
{
    DebugLinkState& l = g_link;
    const bool down = IO_MouseButtonCheck(0, 1);
    if (down == l.lastButton) return;
    // Remembering the state makes a held button count as one press.
    l.lastButton = down;
    if (!down) return;
    // Cleared first, so a press that hits nothing, or comes without a room, leaves -1.
    l.pickedInstance = -1;
    int32_t x = 0, y = 0;
    View_WindowToRoom(g_IOState.windowMouseX, g_IOState.windowMouseY, &x, &y, true);
    if (!g_World.room) return;
    for (CInstance* i = g_World.room->activeHead; i; i = i->m_nextInRoom) {
        if (i->m_instanceFlags & kPickSkipFlags) continue;
        if (i->CollisionPoint(float(x), float(y), true)) {
            l.pickedInstance = i->m_id;
            return;
        }
    }
}

// --- Start-up and the connection --------------------------------------------------------

void Debug_StartPing(const std::string& host, int32_t port)
{
    DebugLinkState& l = g_link;
    l.pingHost = host;
    l.pingPort = port;
}

void Debug_OpenPingSocket()
{
    DebugLinkState& l = g_link;
    g_OutputConsole.Output("DebuggerCreateIPSocket\n");
    auto socket = std::make_unique<CSocket>(kSocketUdp);
    if (socket->Open() < 0) return;
    g_pingSocket = std::move(socket);
    l.pingSocket = 0;
    l.pingActive = true;
    // Backdated by 500001 microseconds, just over the interval, so the next update with a server
    // pings at once.
    l.lastPingMicros = Timing_Time() - kPingIntervalMicros - 1;
}

void Debug_Connected()
{
    DebugLinkState& l = g_link;
    if (g_pingSocket) {
        g_OutputConsole.Output("DebuggerDestroyIPSocket %d\n", l.pingSocket);
        g_pingSocket.reset();
        l.pingSocket = -1;
    }
    l.pingActive = false;
    l.connected = true;
    g_OutputConsole.Output("Debugger connected\n");
}

void Debug_Disconnected()
{
    DebugLinkState& l = g_link;
    Debug_ClearBreakpoints();
    // Clearing the paused flag also lets Debug_WaitWhilePaused return if the debugger vanishes
    // during a hold.
    Debug_SetPaused(false);
    l.connected = false;
    l.vm.present = false;
    g_OutputConsole.Output("Debugger disconnected\n");
    // Undoes the status option that stops frames from waiting, which would otherwise outlast the
    // debugger.
    g_FrameTiming.frameWaitEnabled = true;
    l.profilerRequested = false;
    l.vm.profilerActive = false;
}

void Debug_ShutdownLink()
{
    g_pingSocket.reset();
    g_link.server.reset();
}
