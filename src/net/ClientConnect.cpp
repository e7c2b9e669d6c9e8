/*
 * Takes a socket from a target to a usable connection, over plain TCP or through a WebSocket
 * client, with an optional handshake on top. Socket_ConnectWrap starts the connect; in synchronous
 * mode it also waits and runs the handshake before it returns. In asynchronous mode the state
 * stays in connectPending, webSocketConnectPending and handshakeInUpdate, and Socket_CheckTimeouts
 * must be called repeatedly to move it on and post the result. Socket_Settled reads the same three
 * flags. Times are in microseconds, while the timeout setting is in milliseconds.
 */
#include "net/ClientConnect.h"

#include "core/DebugConsole.h"
#include "net/NetSocket.h"
#include "net/NetworkEvents.h"
#include "net/NetworkState.h"
#include "net/SocketServer.h"
#include "os/Clock.h"
#include "startup/GameSpeed.h"

namespace {

bool IsWebSocket(const CSocket& socket) { return socket.kind == kSocketWs || socket.kind == kSocketWss; }

// The socket's URL from the target: false (logged) when it does not parse.
bool TakeUrl(CSocket& socket, const char* target, int32_t port)
{
    WebSocketUrl url;
    std::string error;
    if (!WebSocketUrl_Parse(target, socket.kind == kSocketWss, url, error)) {
        g_DebugConsole.Output("Unable to parse WebSocket URL '%s'\n", target);
        return false;
    }
    // Only port 80 moves to 443 with the upgrade; a URL that names port 8080 keeps it.
    if (socket.kind == kSocketWss && !url.secure) {
        g_DebugConsole.Output("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n", target);
        url.secure = true;
        if (url.port == 80) url.port = 443;
    }
    // Runs after the upgrade so that the caller's port has the last word: 9000 replaces 443, while
    // 0 keeps the URL's port.
    if (port != 0) url.port = port;
    // Stored only after a successful parse, so a bad target leaves the socket's earlier URL in
    // place.
    socket.webSocketUrl = url;
    return true;
}

void OpenWebSocketClient(CSocket& socket)
{
    // Null means that no protocol was set; one that was set is passed on even when it is empty.
    const std::string* protocol = socket.webSocketProtocolSet ? &socket.webSocketProtocol : nullptr;
    socket.webSocketClient = WebSocketClient_Create(socket.id, socket.webSocketUrl, protocol);
    socket.webSocketConnectPending = true;
    // The result event reports address and port from the socket, so the URL's host and port are
    // copied there.
    socket.address = socket.webSocketUrl.host;
    socket.port = socket.webSocketUrl.port;
}

void ReleaseWebSocketClient(CSocket& socket)
{
    socket.webSocketClient.reset();
    socket.webSocketConnectPending = false;
}

int64_t Timeout() { return g_NetworkSettings.connectTimeoutMillis; }

// The synchronous wait for a WebSocket client, letting the program's
// servers answer meanwhile.
int WaitForWebSocket(CSocket& socket)
{
    g_DebugConsole.Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n", socket.id,
                          socket.webSocketUrl.host.c_str());
    int answer = 0;
    // Leaves with answer still 0 when time runs out, which the code below treats as a failure. A
    // timeout of 4000 gives 4,000,000 microseconds after connectStart.
    while (answer == 0 && Timing_Time() <= socket.connectStart + Timeout() * 1000) {
        answer = socket.webSocketClient->WaitForConnection(50);
        // A server in this same program can only accept the connection if it is polled during the
        // wait; otherwise both sides would stall until the timeout.
        if (answer == 0) Network_PollServers();
    }
    // Cleared on success too, or Socket_CheckTimeouts would take the finished connect up again.
    socket.webSocketConnectPending = false;
    if (answer == kWsConnected) return 0;
    ReleaseWebSocketClient(socket);
    return -1;
}

// The common end of a failed asynchronous connect or handshake. It releases both kinds of
// connection and posts one failure event; callers return right after it.
void Fail(CSocket& socket)
{
    socket.CloseOsSocket();
    ReleaseWebSocketClient(socket);
    socket.handshakeInUpdate = false;
    Network_PostConnectResultEvent(socket.id, false, socket.address.c_str(), socket.port);
}

// The synchronous handshake, letting the program's servers answer between steps.
int RunHandshake(CSocket& socket)
{
    // Step 0 and a zero start time make the first ProcessVXSHandshake call stamp the clock itself.
    socket.handshake = ClientHandshake{socket.id, 0, 0, true};
    while (true) {
        // The greeting and the confirmation have a timeout each, so with 4000 ms this loop can
        // last about 8 seconds.
        const HandshakeResult result = ProcessVXSHandshake(socket.handshake, socket, Timing_Time(), Timeout());
        if (result == kHandshakeComplete) return 0;
        if (result == kHandshakeFailed) {
            socket.CloseOsSocket();
            ReleaseWebSocketClient(socket);
            return -1;
        }
        Network_PollServers();
        // Keeps the loop from using a whole processor core while it waits for the peer.
        os::Sleep_Millis(1);
    }
}

}  // namespace

// In asynchronous mode a return of 0 only means that the connect has begun. In synchronous mode 0
// means that the connection, and the handshake if wanted, is complete, and no result event is
// posted from here.
int Socket_ConnectWrap(CSocket& socket, const char* target, int32_t port, bool handshake)
{
    const bool webSocket = IsWebSocket(socket);
    if (webSocket && !TakeUrl(socket, target, port)) return -1;
    socket.handshakeWanted = handshake;
    socket.handshake.armed = handshake;
    socket.connectStart = Timing_Time();
    const bool async = g_NetworkSettings.asyncConnect;
    if (webSocket) {
        // A client left from an earlier connect on this socket is dropped before the new one takes
        // its place.
        ReleaseWebSocketClient(socket);
        OpenWebSocketClient(socket);
    } else if (const int result = socket.Connect(target, port, async, int32_t(Timeout())); result != 0) {
        g_DebugConsole.Output("Socket ConnectWrap failed error:%d\n", result);
        return -1;
    } else {
        // Stamped again because Connect may have taken time, so the pending check counts from its
        // return.
        socket.connectStart = Timing_Time();
    }
    if (async) {
        g_DebugConsole.Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                              int(handshake), socket.id);
        return 0;
    }
    if (webSocket && WaitForWebSocket(socket) != 0) return -1;
    if (handshake && RunHandshake(socket) != 0) return -1;
    g_DebugConsole.Output("Socket(%d): Synchronous connection completed\n", socket.id);
    return 0;
}

// One call can pass through several stages: a connect that has just finished goes straight on to
// the handshake block below. Each outcome posts a single event.
void Socket_CheckTimeouts(CSocket& socket, int64_t now)
{
    if (socket.connectPending) {
        const int result = socket.CheckConnectResult();
        // Lateness matters only while the result is still 0; a connect found complete on a late
        // check counts as connected.
        const bool late = now - socket.connectStart > Timeout() * 1000;
        if (result == 0 && !late) return;
        if (result == 0)
            g_DebugConsole.Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", socket.id,
                                  (long long)socket.connectStart, (long long)now);
        socket.connectPending = false;
        if (result != 1) return Fail(socket);
        if (!socket.handshakeWanted)
            return Network_PostConnectResultEvent(socket.id, true, socket.address.c_str(), socket.port);
        socket.handshake = ClientHandshake{socket.id, 0, 0, true};
        socket.handshakeInUpdate = true;
    }
    if (socket.webSocketConnectPending) {
        // A pending flag without a client counts as a failure, so the socket cannot stay pending
        // for ever.
        const int state = socket.webSocketClient ? socket.webSocketClient->PollState() : kWsFailed;
        const bool late = now - socket.connectStart > Timeout() * 1000;
        if (state == kWsConnecting && !late) return;
        if (state == kWsConnecting)
            g_DebugConsole.Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", socket.id,
                                  (long long)socket.connectStart, (long long)now);
        socket.webSocketConnectPending = false;
        if (state != kWsConnected) return Fail(socket);
        if (!socket.handshakeWanted)
            return Network_PostConnectResultEvent(socket.id, true, socket.address.c_str(), socket.port);
        socket.handshake = ClientHandshake{socket.id, 0, 0, true};
        socket.handshakeInUpdate = true;
    }
    if (!socket.handshakeInUpdate) return;
    // The first call after a connect only starts the clock and sets step 1; the greeting is looked
    // for on the next update.
    const HandshakeResult result = ProcessVXSHandshake(socket.handshake, socket, now, Timeout());
    if (result == kHandshakeFailed) return Fail(socket);
    if (result != kHandshakeComplete) return;
    socket.handshakeInUpdate = false;
    Network_PostConnectResultEvent(socket.id, true, socket.address.c_str(), socket.port);
}

bool Socket_Settled(const CSocket& socket)
{
    // While the handshake runs it reads the stream itself, and an ordinary read would take its
    // greeting or confirmation bytes.
    return !socket.connectPending && !socket.webSocketConnectPending && !socket.handshakeInUpdate;
}
