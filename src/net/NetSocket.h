// The one object behind every script socket, every server's listening
// socket and every client a server accepted: its OS socket, flags, buffers
// and the services over the OS socket the rest of the layer calls. All
// callers hold the networking lock.
#pragma once

#include "net/Handshake.h"
#include "net/NetworkEvents.h"
#include "net/PacketFraming.h"
#include "net/SendQueue.h"
#include "net/WebSocketClient.h"
#include "net/WebSocketFrames.h"
#include "net/WebSocketUrl.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CSocketServer;

// The script's socket kinds; 2 (Bluetooth) is refused everywhere.
enum SocketKind : int32_t { kSocketTcp = 0, kSocketUdp = 1, kSocketBluetooth = 2, kSocketWs = 6, kSocketWss = 7 };
bool Socket_IsStreamKind(int32_t kind);    // 0, 3, 6, 7
bool Socket_IsDatagramKind(int32_t kind);  // 1, 4, 5

enum SocketState : int32_t {
    kStateNew = 0,
    kStateAnswerAwaited = 1,
    kStateConnected = 2,
    kStateClosed = 3,
    kStateUpgradeAwaited = 4,
};

constexpr int32_t kScriptReceiveSize = 65536;
constexpr int32_t kClientReceiveSize = 4096;

// A server's client that a route ended: freed after the read that ended it,
// never while its bytes are still being routed.
enum class ClientDrop : uint8_t {
    kKeep,
    kSilent,  // refused during its handshake: no event
    kGone,    // treated as a disconnection
};

class CSocket : public HandshakeLink, public SendQueueHolder {
public:
    explicit CSocket(int32_t kind);
    ~CSocket() override;  // closes the OS socket
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    bool Stream() const { return Socket_IsStreamKind(kind); }
    bool Datagram() const { return Socket_IsDatagramKind(kind); }
    bool HasOsSocket() const { return fd >= 0; }

    // Creates and prepares the OS socket (kinds 0, 1, 6, 7 only): 0 or negative.
    int Open();
    void CloseOsSocket();
    // Binds the address (null: the any-address), retrying once with address reuse.
    int Bind(int32_t port, const sockaddr_in6* address = nullptr);
    int SetTimeouts(int32_t receiveMillis, int32_t sendMillis);
    int SetAbortiveClose();
    // One datagram, with the packet header when framed: the bytes sent
    // (header included), -2 when the send failed or the host did not
    // resolve, -3 when it went out short.
    int SendTo(const char* host, int32_t port, const uint8_t* bytes, int32_t size, bool framed);
    // One datagram into `out`; the sender's address text and port.
    long ReceiveFrom(uint8_t* out, size_t size, std::string* address, int32_t* port);
    // The peer's address text and own port of an accepted client.
    void ReadPeerName();
    // Sends every byte or reports false.
    bool SendAll(const uint8_t* bytes, size_t size);
    // A stream send that never cuts its bytes: what the OS does not take
    // now waits in the send queue, behind anything already there. False
    // (nothing sent or queued) when the queue would pass `queueLimit`, the
    // send queues of all connections their total (SendQueue.h), or the
    // socket has failed. The protocol's own messages and a debugger's
    // replies go this way.
    bool SendStream(const uint8_t* bytes, size_t size, size_t queueLimit = kMaxSendQueue);
    // The script's data on a stream: as SendStream; a refusal logs its line.
    bool SendScriptData(const uint8_t* bytes, size_t size);
    // SendQueueHolder: the queue goes and the connection is lost.
    void EndForRoom() override;
    // Sends what the queue holds, as far as the OS takes it: false when the
    // socket has failed.
    bool FlushSendQueue();
    size_t SendQueued() const { return sendQueue.Size(); }

    // The TCP connect: 0 (connected or, in asynchronous mode, started) or -1.
    int Connect(const char* host, int32_t port, bool async, int32_t timeoutMillis);
    // 1 connected, 0 still pending, -1 failed.
    int CheckConnectResult();

    // Multicast membership of FF02::1 and the broadcast of a datagram socket.
    void UpdateMulticastGroups(const std::vector<unsigned>& wanted);
    void SetMulticast(bool on, const std::vector<unsigned>& interfaces);
    int SendBroadcast(int32_t port, const uint8_t* bytes, int32_t count, const std::vector<unsigned>& interfaces);

    // A WebSocket socket that connects out (kinds 6 and 7 with no server).
    bool IsWebSocketClient() const { return (kind == kSocketWs || kind == kSocketWss) && !owner; }
    // A client of a WebSocket server.
    bool IsWebSocketServerSide() const { return kind == kSocketWs && owner; }
    // One WebSocket message, behind the packet header when `withHeader`:
    // the count (header not included) or -1.
    int SendWebSocket(const uint8_t* bytes, size_t count, bool withHeader, bool text);
    // A handshake message: one binary frame on WebSockets, the bytes as
    // they are elsewhere.
    bool SendWhole(const uint8_t* bytes, size_t size);

    // The packet reader with this socket's current state.
    PacketReader& Reader();

    // HandshakeLink
    ReceiveStatus ReceiveExact(uint8_t* out, size_t size) override;
    void SendAnswer(const uint8_t* answer, size_t size) override;
    // A WebSocket client's next message as the handshake's exact read.
    ReceiveStatus ReceiveWebSocketMessage(uint8_t* out, size_t size);

    int fd = -1;
    int32_t kind;
    int32_t state = kStateNew;
    bool debugger = false;
    bool connectPending = false;
    int connectError = 0;  // an asynchronous connect that failed at once
    bool handshakeWanted = false;
    bool handshakeInUpdate = false;
    bool reliable = false;
    bool raw = false;
    bool multicast = false;
    bool broadcastEnabled = false;
    ClientHandshake handshake;
    int64_t connectStart = 0;
    std::vector<uint8_t> receive;  // where reads land; empty: the socket is not read
    PacketReader reader;
    int32_t id = -1;
    std::string address;  // the peer's address text
    NetworkEventText addressText;  // the address as the data events carry it
    int32_t port = 0;
    int32_t otherPort = 0;
    int32_t receiveTimeout = 120;
    int32_t sendTimeout = 120;
    std::string webSocketProtocol;
    bool webSocketProtocolSet = false;  // an empty protocol is still sent
    WebSocketUrl webSocketUrl;
    bool webSocketConnectPending = false;
    std::unique_ptr<WebSocketClient> webSocketClient;
    WebSocketFrameReader frames;     // a WebSocket server's client: frames and fragments
    std::vector<uint8_t> upgradeRequest;  // the upgrade request as it arrives
    int64_t acceptedAt = 0;          // microseconds; the upgrade must come in time
    int32_t messageType = 0;         // of the WebSocket message being delivered: 1 binary, 2 text
    CSocketServer* owner = nullptr;  // the server that accepted this client
    ClientDrop drop = ClientDrop::kKeep;
    uint32_t boundsLogged = 0;       // NetBound bits of the bounds that have logged
    SendQueue sendQueue;             // bytes the OS has not taken yet
    std::set<unsigned> joined;       // interfaces where FF02::1 is joined
    sockaddr_in6 peer{};
};

// The send of network_send_packet and network_send_raw: a stream socket
// queues what the OS does not take now and reports the whole size, or -1
// (nothing of the bytes sent) past kMaxSendQueue or where kMaxSendQueueTotal
// refuses it; a datagram socket makes one send and reports what it took.
long Socket_SendBytes(CSocket& socket, const uint8_t* bytes, size_t size);
// Name resolution for the built-ins: false when the host does not resolve.
bool Network_ResolveAddress(const char* host, sockaddr_in6* out);
// Logs the text of the last socket error, when it has one.
void Network_LogLastError();
