/*
 * Runs the networking step of a frame and hooks it into the program. Network_Update takes the
 * networking lock, shares out the read budget and walks the slot table; UpdateSlot hands a server
 * its whole pass, while a lone socket is flushed, checked for timeouts and then read. Data that
 * arrives on the way waits in one event batch.
 */
#include "net/NetworkUpdate.h"

#include "net/ClientConnect.h"
#include "net/Interfaces.h"
#include "net/NetLog.h"
#include "net/NetSocket.h"
#include "net/NetworkEvents.h"
#include "net/NetworkBuiltins.h"
#include "net/NetworkState.h"
#include "net/SocketReading.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"
#include "net/UdpSend.h"
#include "startup/BuiltinRegistry.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"
#include "world/FrameLoop.h"

namespace {

bool DeliverUnit(CSocket& socket, const uint8_t* bytes, size_t count)
{
    Socket_DeliverData(socket, bytes, count, -1);
    return true;
}

void ReadSocket(CSocket& socket)
{
    if (socket.receive.empty() || socket.owner || !Socket_Settled(socket)) return;
    // Handled before the HasOsSocket test, which therefore does not apply to WebSocket clients.
    if (socket.IsWebSocketClient()) {
        Socket_ProcessWebSocketClient(socket, DeliverUnit);
        return;
    }
    if (!socket.HasOsSocket()) return;
    if (socket.Stream()) Socket_ProcessStream(socket, DeliverUnit);
    else Socket_ProcessDatagram(socket);
}

void UpdateSlot(SocketSlot& slot, bool interfacesChanged, int64_t now)
{
    CSocket* socket = Network_SlotSocket(slot);
    if (interfacesChanged && socket && socket->multicast) socket->UpdateMulticastGroups(Network_Interfaces());
    // Past this line the slot has a socket, since Network_Update skips slots with neither a socket
    // nor a server.
    if (slot.server) return slot.server->Process();
    // A server's clients are flushed by their server's pass.
    if (!socket->owner) socket->FlushSendQueue();
    Socket_CheckTimeouts(*socket, now);
    ReadSocket(*socket);
}

// An entry that takes a part of the frame's read budget: a server, or a
// socket no server reads.
bool ReadsOwnBytes(const SocketSlot* slot)
{
    return slot && (slot->server || (slot->socket && !slot->socket->owner));
}

void ShutdownNetworking()
{
    Network_Shutdown();
    ReliableUdp_Reset();
}

}  // namespace

void Network_Update()
{
    const bool changed = Network_RefreshInterfaces();
    std::lock_guard lock(Network_Lock());
    const int64_t now = Timing_Time();
    // The frame's data events are posted together at the end of the step.
    NetworkEventBatch batch;
    FrameReadBudget& budget = Socket_FrameBudget();
    budget.Reset();
    size_t entries = 0;
    for (int32_t id = 0; id < Network_SlotsEnd(); ++id) entries += ReadsOwnBytes(Network_UsedSlot(id));
    // The end is asked again at each pass, so slots added at the end during the walk are visited
    // too.
    for (int32_t id = 0; id < Network_SlotsEnd(); ++id) {
        SocketSlot* slot = Network_UsedSlot(id);
        if (!slot || (!slot->socket && !slot->server)) continue;
        // Each entry is told how many are left, itself included: three entries pass 3, 2 and 1.
        // One that appears during the walk can find the count used up; it passes 1, and the
        // unsigned count does not wrap.
        if (ReadsOwnBytes(slot)) budget.BeginEntry(entries > 0 ? entries-- : 1);
        UpdateSlot(*slot, changed, now);
    }
    budget.Close();
    ReliableUdp_RunTimers(now);
    NetLog_Tick();
}

void Network_Install()
{
    Builtins_AddRegistrar(BUILTINS_NETWORKING, InitNetworkingFunctions);
    FrameLoop_Hooks().networkUpdate = Network_Update;
    Program_Steps().freeGame.Add(ShutdownNetworking);
}
