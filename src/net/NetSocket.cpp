/*
 * Carries a script socket, a server's listener or an accepted client over one OS socket that can
 * be closed and opened again. Open creates and prepares it, Connect or Bind gives it an address,
 * and CloseOsSocket clears what belonged to the old one. Stream sends first ask the send queue for
 * room, hand the OS what it takes at once and queue the rest, which FlushSendQueue sends later in
 * the same order; datagrams bypass that queue. An asynchronous Connect starts the attempt, and
 * CheckConnectResult is then polled for its outcome.
 */
#include "net/NetSocket.h"

#include "core/DebugConsole.h"
#include "net/KeepAlive.h"
#include "net/NetLog.h"
#include "net/SocketServer.h"
#include "os/Socket.h"
#include "os/SocketErrors.h"
#include "startup/GameSpeed.h"

#include <netinet/tcp.h>

#include <algorithm>
#include <cstring>

// Kind 2 is in neither list, so a socket that is not a stream is not thereby a datagram socket.
bool Socket_IsStreamKind(int32_t kind) { return kind == 0 || kind == 3 || kind == 6 || kind == 7; }
bool Socket_IsDatagramKind(int32_t kind) { return kind == 1 || kind == 4 || kind == 5; }

bool Network_ResolveAddress(const char* host, sockaddr_in6* out)
{
    int status = 0;
    return os::Socket_Resolve(host, out, &status);
}

void Network_LogLastError()
{
    // A socket's error comes mostly of what a peer did (a refused datagram, a
    // reset): its line is one that peers cause.
    if (const char* text = os::Socket_ErrorText(os::Socket_LastError())) NetLog_Remote("%s", text);
}

namespace {

// Unsigned because the log lines print it with %x and %u.
unsigned LastError() { return unsigned(os::Socket_LastError()); }

// What the OS takes now goes; the rest waits in the queue.
bool SendOrQueue(CSocket& socket, const uint8_t* bytes, size_t size)
{
    // The OS may be asked directly only while nothing is waiting, or new bytes would overtake
    // older ones. With an empty queue and 1000 bytes of which the OS takes 600, sent is 600 and
    // the last 400 are appended; with bytes already waiting, sent stays 0 and the whole 1000 go
    // behind them.
    size_t sent = 0;
    if (socket.sendQueue.Empty()) {
        const long n = os::Socket_SendNoWait(socket.fd, bytes, size);
        // A full OS buffer is no failure: sent becomes 0 and the whole block is queued. Another
        // error returns before anything is appended.
        if (n < 0 && os::Socket_LastError() != os::kSocketWouldBlock) return false;
        sent = n > 0 ? size_t(n) : 0;
    }
    socket.sendQueue.Append(bytes + sent, size - sent);
    return true;
}

}  // namespace

// The queue holds a pointer back to this socket, through which EndForRoom is reached; the deleted
// copy operations keep a second object from sharing it.
CSocket::CSocket(int32_t kind) : kind(kind) { sendQueue.SetHolder(this); }

CSocket::~CSocket() { CloseOsSocket(); }

void CSocket::CloseOsSocket()
{
    os::Socket_Close(fd);
    fd = os::kNoSocket;
    // What was kept of a closed stream means nothing to the next connection.
    reader.kept = 0;
    reader.backlog = false;
    reader.overLimit = false;
    sendQueue.Clear();
    // Group membership and the broadcast option end with the OS socket. Were these records kept, a
    // new socket would pass for joined already and would not get SO_BROADCAST set.
    joined.clear();
    broadcastEnabled = false;
}

int CSocket::Open()
{
    // Narrower than Stream() and Datagram(): kinds 3, 4 and 5 pass those tests but get no OS
    // socket here.
    const bool stream = kind == kSocketTcp || kind == kSocketWs || kind == kSocketWss;
    if (!stream && kind != kSocketUdp) return -1;
    if (fd < 0) {
        fd = os::Socket_Create(stream);
        if (fd < 0) {
            g_DebugConsole.Output("Error: Can't create socket\n");
            return -1;
        }
    }
    if (stream) {
        if (os::Socket_SetFlag(fd, IPPROTO_TCP, TCP_NODELAY, 1) != 0) {
            g_DebugConsole.Output("Error (0x%8x): Could not set socket option\n", LastError());
            return -1;
        }
        // Linger with a time of 0 makes a close reset the connection and drop unsent data; here it
        // is switched on for a debugger's socket and off for the rest.
        if (os::Socket_SetLinger(fd, debugger, 0) != 0) {
            g_DebugConsole.Output("Error (0x%08x): Could not set socket option\n", LastError());
            return -1;
        }
        Network_EnableKeepAlive(fd);
    }
    // With IPV6_V6ONLY off, the one IPv6 socket also reaches IPv4 peers, through mapped addresses.
    if (os::Socket_SetFlag(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0) != 0) {
        g_DebugConsole.Output("Error attempting to set IPV6_V6ONLY\n");
        return -1;
    }
    if (os::Socket_SetNonBlocking(fd, true) != 0) g_DebugConsole.Output("Error: Can't put socket into ASYNC mode\n");
    // Timeouts set before there was an OS socket were kept in the fields by SetTimeouts and take
    // effect here.
    return SetTimeouts(receiveTimeout, sendTimeout);
}

int CSocket::Bind(int32_t bindPort, const sockaddr_in6* address)
{
    sockaddr_in6 any = os::Socket_AnyAddress(bindPort);
    if (address) {
        any = *address;
        // bindPort wins over whatever port the given address carries.
        any.sin6_port = htons(uint16_t(bindPort));
    }
    // A restarted server must not be kept off its port by the lingering
    // connections of its last run.
    if (Stream()) os::Socket_SetFlag(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    // A stream has address reuse on by now. A datagram socket tries without it first, since reuse
    // can let two datagram sockets hold the same port.
    if (os::Socket_Bind(fd, any) == 0) return 0;
    g_DebugConsole.Output("Error (0x%8x): Can't bind port\n", LastError());
    g_DebugConsole.Output("Setting SO_REUSEADDR and retrying...");
    os::Socket_SetFlag(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    const int result = os::Socket_Bind(fd, any);
    if (result != 0) g_DebugConsole.Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", LastError());
    return result;
}

int CSocket::SetTimeouts(int32_t receiveMillis, int32_t sendMillis)
{
    receiveTimeout = receiveMillis;
    sendTimeout = sendMillis;
    return fd < 0 ? 0 : os::Socket_SetTimeouts(fd, receiveMillis, sendMillis);
}

int CSocket::SetAbortiveClose()
{
    if (os::Socket_SetLinger(fd, true, 0) == 0) return 0;
    g_DebugConsole.Output("Error (0x%08x): Could not set socket option\n", LastError());
    return -1;
}

int CSocket::SendTo(const char* host, int32_t toPort, const uint8_t* bytes, int32_t size, bool framed)
{
    // Header and payload share one buffer because two sends would arrive as two datagrams. Success
    // counts the header too: 10 framed bytes return 10 + kPacketHeaderSize.
    const size_t header = framed ? kPacketHeaderSize : 0;
    const size_t total = size_t(size) + header;
    std::vector<uint8_t> datagram(total);
    if (size > 0) memcpy(datagram.data() + header, bytes, size_t(size));
    if (framed) Packet_WriteHeader(datagram.data(), uint32_t(size));
    sockaddr_in6 to{};
    // An unresolved host is a failed send, never a count.
    if (!Network_ResolveAddress(host, &to)) return -2;
    to.sin6_port = htons(uint16_t(toPort));
    const long sent = os::Socket_SendTo(fd, datagram.data(), total, to);
    if (sent < 0) {
        Network_LogLastError();
        return -2;
    }
    return size_t(sent) < total ? -3 : int(total);
}

long CSocket::ReceiveFrom(uint8_t* out, size_t size, std::string* from, int32_t* fromPort)
{
    sockaddr_in6 sender{};
    const long n = os::Socket_ReceiveFrom(fd, out, size, &sender);
    os::Socket_AddressText(sender, from);
    *fromPort = from->empty() ? 0 : os::Socket_AddressPort(sender);
    return n;
}

void CSocket::ReadPeerName()
{
    if (!os::Socket_PeerAddress(fd, &peer)) return;
    os::Socket_AddressText(peer, &address);
    otherPort = os::Socket_AddressPort(peer);
}

bool CSocket::SendAll(const uint8_t* bytes, size_t size)
{
    return SendStream(bytes, size);
}

bool CSocket::SendStream(const uint8_t* bytes, size_t size, size_t queueLimit)
{
    // The tests stop at the first that fails. Room is asked for before the send, so a refusal
    // leaves no part of the bytes on the wire.
    return fd >= 0 && sendQueue.MakeRoom(size, queueLimit) == SendRefusal::kNone && SendOrQueue(*this, bytes, size);
}

bool CSocket::SendScriptData(const uint8_t* bytes, size_t size)
{
    if (fd < 0) return false;
    // The steps of SendStream, taken apart so that the reason for a refusal can be logged.
    if (const SendRefusal why = sendQueue.MakeRoom(size); why != SendRefusal::kNone) {
        SendQueue_LogRefused(id, size, SendQueued(), why);
        return false;
    }
    return SendOrQueue(*this, bytes, size);
}

void CSocket::EndForRoom()
{
    // Logged first, because CloseOsSocket empties the queue and SendQueued would then give 0.
    SendQueue_LogEnded(id, SendQueued());
    CloseOsSocket();
    // A server's client goes with its server's next pass; a socket of the
    // script stays, closed, and the script hears of it as of any lost
    // connection.
    if (owner) CSocketServer::Drop(*this, ClientDrop::kGone);
    else Network_PostConnectEvent(id, id, port, otherPort, address.c_str(), false);
}

bool CSocket::FlushSendQueue()
{
    if (sendQueue.Empty()) return true;
    if (fd < 0) return false;
    // If Front offers 1000 bytes and the OS takes 300, those 300 are consumed and the loop stops,
    // as a short send means the OS has no more room now. The other 700 stay in front for the next
    // call.
    for (size_t count = 0; const uint8_t* front = sendQueue.Front(&count);) {
        const long n = os::Socket_SendNoWait(fd, front, count);
        // Would-block still counts as success, with the rest left in the queue; false means the
        // connection is broken.
        if (n < 0) return os::Socket_LastError() == os::kSocketWouldBlock;
        sendQueue.Consume(size_t(n));
        if (size_t(n) < count) break;
    }
    return true;
}

long Socket_SendBytes(CSocket& socket, const uint8_t* bytes, size_t size)
{
    if (!socket.Stream()) return os::Socket_Send(socket.fd, bytes, size);
    return socket.SendScriptData(bytes, size) ? long(size) : -1;
}

int CSocket::Connect(const char* host, int32_t toPort, bool async, int32_t timeoutMillis)
{
    sockaddr_in6 to{};
    if (!Network_ResolveAddress(host, &to)) return -1;
    to.sin6_port = htons(uint16_t(toPort));
    os::Socket_AddressText(to, &address);
    port = toPort;
    if (fd < 0) Open();
    if (fd < 0) return -1;
    os::Socket_SetFlag(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetAbortiveClose();
    os::Socket_SetFlag(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
    // Non-blocking, so that the connect returns at once and the wait below can end after
    // timeoutMillis instead of the system's own limit.
    if (os::Socket_SetNonBlocking(fd, true) != 0) g_DebugConsole.Output("ioctlsocket failed with error: %ld\n", long(LastError()));
    int failure = os::Socket_Connect(fd, to) == 0 ? 0 : os::Socket_LastError();
    // An immediate success comes this way too: connectError is then 0, and the next
    // CheckConnectResult finds the socket writable. An asynchronous caller therefore gets -1 only
    // when the host does not resolve or no OS socket could be created.
    if (async && failure != os::kSocketWouldBlock) {
        // Loopback refusals come back at once here; the frame update
        // reports them as it reports a connect that failed later.
        connectError = failure;
        failure = 0;
    }
    if (failure != 0 && failure != os::kSocketWouldBlock) {
        g_DebugConsole.Output("Socket(%d): Connection to %s failed (%u)\n", id, host, unsigned(failure));
        CloseOsSocket();
        return -1;
    }
    if (async) {
        connectPending = true;
        connectStart = Timing_Time();
        return 0;
    }
    switch (os::Socket_WaitConnect(fd, timeoutMillis)) {
    case os::ConnectWait::Writable:
        if (os::Socket_PendingError(fd) == 0) {
            // A synchronous connect leaves a stream blocking; a datagram
            // socket stays as the frame reads it, never waiting.
            if (Stream()) os::Socket_SetNonBlocking(fd, false);
            return 0;
        }
        [[fallthrough]];
    case os::ConnectWait::Failed: {
        const int error = os::Socket_PendingError(fd);
        if (error >= 0) g_DebugConsole.Output("Socket(%d): Connection to %s failed (%u)\n", id, host, unsigned(error));
        else g_DebugConsole.Output("Socket(%d): Connection to %s failed (unknown error)\n", id, host);
        break;
    }
    case os::ConnectWait::TimedOut:
        g_DebugConsole.Output("Socket(%d): Connection to %s failed (timeout)\n", id, host);
        break;
    }
    CloseOsSocket();
    return -1;
}

int CSocket::CheckConnectResult()
{
    // A failure kept by Connect is reported once and cleared, before the OS socket is asked.
    if (connectError != 0) {
        g_DebugConsole.Output("Socket(%d): Connection failed (%u)\n", id, unsigned(connectError));
        connectError = 0;
        return -1;
    }
    if (fd < 0) return -1;
    // A wait of 0 is a poll, so TimedOut means still connecting. A failed connect can make the
    // socket writable as well, so the pending error must also be 0 before this counts as
    // connected.
    const os::ConnectWait wait = os::Socket_WaitConnect(fd, 0);
    if (wait == os::ConnectWait::TimedOut) return 0;
    const int error = os::Socket_PendingError(fd);
    if (wait == os::ConnectWait::Writable && error == 0) return 1;
    if (error >= 0) g_DebugConsole.Output("Socket(%d): Connection failed (%u)\n", id, unsigned(error));
    else g_DebugConsole.Output("Socket(%d): Connection failed (unknown error)\n", id);
    return -1;
}

void CSocket::UpdateMulticastGroups(const std::vector<unsigned>& wanted)
{
    // Brings joined into line with wanted. With joined {2, 3} and wanted {3, 5}, the group is left
    // on 2, kept on 3 and joined on 5; an empty list leaves it everywhere.
    for (auto it = joined.begin(); it != joined.end();) {
        if (std::find(wanted.begin(), wanted.end(), *it) != wanted.end()) {
            ++it;
            continue;
        }
        if (os::Socket_AllNodesGroup(fd, *it, false) != 0)
            g_DebugConsole.Output("[Socket %d] Failed to leave multicast group FF02::1%%%u (error code %u)\n", id, *it,
                                  LastError());
        // Forgotten even when leaving failed, so the same interface is not tried again on later
        // calls.
        it = joined.erase(it);
    }
    for (const unsigned index : wanted) {
        if (joined.count(index)) continue;
        // Recorded only on success, so a failed join is tried again on the next call.
        if (os::Socket_AllNodesGroup(fd, index, true) == 0) joined.insert(index);
        else
            g_DebugConsole.Output("[Socket %d] Failed to join multicast group FF02::1%%%u (error code %u)\n", id, index,
                                  LastError());
    }
}

void CSocket::SetMulticast(bool on, const std::vector<unsigned>& interfaces)
{
    multicast = on;
    if (kind == kSocketUdp) UpdateMulticastGroups(on ? interfaces : std::vector<unsigned>{});
}

int CSocket::SendBroadcast(int32_t toPort, const uint8_t* bytes, int32_t count, const std::vector<unsigned>& interfaces)
{
    // Here 0 means success, not a byte count. The multicast part runs even after a failed
    // broadcast, and a failing interface replaces the earlier code with -2.
    int result = 0;
    if (!broadcastEnabled && os::Socket_SetFlag(fd, SOL_SOCKET, SO_BROADCAST, 1) != 0) {
        g_DebugConsole.Output("Error setting SO_BROADCAST option (%u)\n", LastError());
        result = -1;
    } else {
        broadcastEnabled = true;
        sockaddr_in6 to{};
        Network_ResolveAddress("255.255.255.255", &to);
        to.sin6_port = htons(uint16_t(toPort));
        const long sent = os::Socket_SendTo(fd, bytes, size_t(count), to);
        if (sent < 0) {
            g_DebugConsole.Output("Error sending broadcast message to 255.255.255.255:%d (%u)\n", toPort, LastError());
            result = -2;
        } else if (sent < count) {
            result = -3;
        }
    }
    if (!multicast) return result;
    for (const unsigned index : interfaces) {
        if (os::Socket_SendTo(fd, bytes, size_t(count), os::Socket_AllNodesAddress(index, toPort)) >= 0) continue;
        g_DebugConsole.Output("Failed to send multicast message to [FF02::1%%%u]:%d: (%u)\n", index, toPort, LastError());
        result = -2;
    }
    return result;
}

PacketReader& CSocket::Reader()
{
    // Copied anew on each call because these values change during the socket's life; a reader
    // reached another way could work with old ones. Bytes it has kept are not touched.
    reader.socketId = id;
    reader.datagram = Datagram();
    reader.raw = raw;
    reader.serverClient = owner != nullptr;
    reader.clientState = state;
    return reader;
}

ReceiveStatus CSocket::ReceiveExact(uint8_t* out, size_t size)
{
    if (IsWebSocketClient()) return ReceiveWebSocketMessage(out, size);
    // The pending count is asked first so that a partial message stays with the OS: with 8 bytes
    // wanted and 5 arrived, nothing is read and a later call finds them still there.
    const int pending = fd < 0 ? -1 : os::Socket_Pending(fd);
    if (pending < 0) return ReceiveStatus::Failed;
    if (size_t(pending) < size) return ReceiveStatus::NotYet;
    return os::Socket_Receive(fd, out, size) == long(size) ? ReceiveStatus::Received : ReceiveStatus::Failed;
}

void CSocket::SendAnswer(const uint8_t* answer, size_t size) { SendWhole(answer, size); }

bool CSocket::SendWhole(const uint8_t* bytes, size_t size)
{
    if (IsWebSocketClient() || IsWebSocketServerSide()) return SendWebSocket(bytes, size, false, false) >= 0;
    return SendAll(bytes, size);
}

int CSocket::SendWebSocket(const uint8_t* bytes, size_t count, bool withHeader, bool text)
{
    if (!owner && !webSocketClient) return -1;
    // Declared outside the branch because message points into it until the send is done.
    std::vector<uint8_t> framed;
    const uint8_t* message = bytes;
    size_t length = count;
    if (withHeader) {
        uint8_t header[kPacketHeaderSize];
        Packet_WriteHeader(header, uint32_t(count));
        framed.reserve(count + kPacketHeaderSize);
        framed.assign(header, header + kPacketHeaderSize);
        framed.insert(framed.end(), bytes, bytes + count);
        message = framed.data();
        length = framed.size();
    }
    bool sent = false;
    if (owner) {
        std::vector<uint8_t> frame;
        frame.reserve(WebSocket_HeaderSize(length, false) + length);
        // The WebSocket protocol has servers send their frames unmasked, so no mask is passed. The
        // packet header, when wanted, is part of the message inside the frame.
        WebSocket_AppendFrame(frame, text ? kWsText : kWsBinary, message, length, nullptr);
        sent = SendScriptData(frame.data(), frame.size());
    } else {
        sent = webSocketClient->Send(message, length, text);
    }
    return sent ? int(count) : -1;
}

ReceiveStatus CSocket::ReceiveWebSocketMessage(uint8_t* out, size_t size)
{
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    bool text = false;
    if (!webSocketClient) return ReceiveStatus::Failed;
    if (!webSocketClient->Receive(&bytes, &count, &text)) return ReceiveStatus::NotYet;
    // The size must match exactly: a 12-byte message where 8 are wanted fails instead of being
    // read in part, and the copy below cannot overrun out.
    if (count != size) return ReceiveStatus::Failed;
    memcpy(out, bytes, size);
    return ReceiveStatus::Received;
}
