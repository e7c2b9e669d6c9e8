// Servers and sockets in process against peers that misbehave, on a
// virtual clock: wrong and missing handshake answers, floods, lying packet
// lengths, readers that do not read, reliable datagrams nobody answers and
// WebSocket frames that break the protocol. Each limit is tried at its edge.
#include "net/NetFixture.h"
#include "support/CaptureFd.h"
#include "support/WaitFor.h"

#include "ds/DSMap.h"
#include "net/Handshake.h"
#include "net/KeepAlive.h"
#include "net/NetSocket.h"
#include "net/NetworkState.h"
#include "net/PacketFraming.h"
#include "net/SendQueue.h"
#include "net/SocketReading.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"
#include "net/UdpSend.h"
#include "net/WebSocketClient.h"
#include "net/WebSocketFrames.h"
#include "net/WebSocketUpgrade.h"
#include "os/Clock.h"
#include "startup/GameSpeed.h"
#include "vm/ValueMakers.h"
#include "world/AsyncRequest.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace hostile_peers_test {

namespace {

using namespace net_test;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The header's length field counts the payload without the header. The header takes 12 bytes, so a
// payload of 4 makes a packet of 16.
Bytes Framed(const Bytes& payload)
{
    Bytes out(kPacketHeaderSize);
    Packet_WriteHeader(out.data(), uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A client's frames must be masked, so a server accepts these where it would refuse plain ones.
// The key is fixed to keep the bytes the same on each run.
Bytes MaskedFrame(uint8_t opcode, const Bytes& payload, bool fin = true)
{
    static const uint8_t kKey[4] = {1, 2, 3, 4};
    Bytes out;
    WebSocket_AppendFrame(out, opcode, payload.data(), payload.size(), kKey);
    // The top bit of the first byte marks the last frame of a message. Clearing it turns 0x81 into
    // 0x01, a text frame with more to follow.
    if (!fin) out[0] &= 0x7F;
    return out;
}

const std::string kUpgrade =
    "GET /chat HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// A TCP peer on loopback, connected at construction.
struct Peer {
    int fd = -1;

    // `from`: the loopback address to connect from (127.0.0.1 when none).
    explicit Peer(int port, const char* from = nullptr)
    {
        // The kernel completes the connection from the listen backlog, so construction returns
        // before the server has accepted. A test has to run the server's pass afterwards to have
        // the client counted.
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            // The port stays zero, so the kernel picks one and several peers can share an address.
            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(port));
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ~Peer() { close(fd); }
    // A copy would close the same descriptor a second time, perhaps after another socket has been
    // given its number.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Sends everything; while the kernel's buffers are full the server
    // (when given) takes a pass, as the game's frames would.
    void Send(const Bytes& bytes, CSocketServer* server = nullptr) const
    {
        for (size_t at = 0; at < bytes.size();) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal
            // that would end the test program. MSG_DONTWAIT makes a full buffer return EAGAIN, so
            // the server can be given its turn.
            const long n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at += size_t(n);
                continue;
            }
            // Errors other than a full buffer, such as a connection the server has already
            // dropped, end the send silently. The tests judge by what the server did.
            if (errno != EAGAIN) return;
            if (server) server->Process();
            pollfd entry{fd, POLLOUT, 0};
            // With a server in the same thread the wait is short, since room appears through its
            // next pass. Without one, another thread has to do the reading.
            poll(&entry, 1, server ? 1 : 60000);
        }
    }
    // What has arrived (waiting at most `millis` for the first byte).
    Bytes Take(int millis = 0) const
    {
        Bytes out;
        pollfd entry{fd, POLLIN, 0};
        // Once something has arrived the wait falls to zero, so the call returns with what is
        // there at that moment. An empty result means either that nothing came in time or that the
        // connection has closed.
        while (poll(&entry, 1, out.empty() ? millis : 0) == 1) {
            uint8_t chunk[65536];
            const long n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) break;
            out.insert(out.end(), chunk, chunk + n);
        }
        return out;
    }
    // True once the other end has closed (what was sent before is skipped).
    bool Closed() const
    {
        pollfd entry{fd, POLLIN, 0};
        while (poll(&entry, 1, 60000) == 1) {
            uint8_t chunk[65536];
            const long n = recv(fd, chunk, sizeof chunk, 0);
            // Zero is an orderly close and a negative result a reset. A server that closes with
            // unread bytes in its buffer causes the latter, so both count as closed.
            if (n <= 0) return true;
        }
        return false;
    }
    // The greeting read and the answer sent; the server's pass then confirms.
    bool Answer() const
    {
        // The server must have made its accepting pass before this: where it runs in the calling
        // thread, nothing could send the greeting during the wait. Any size other than the
        // greeting's fails, so no other bytes may be waiting.
        if (Take(60000).size() != kGreetingSize) return false;
        Bytes answer(kAnswerSize);
        Handshake_WriteAnswer(answer.data());
        Send(answer);
        return true;
    }
    bool Handshake(CSocketServer& server) const
    {
        if (!Answer()) return false;
        // One pass has to read the answer and send the confirmation, because nothing runs the
        // server during the wait that follows.
        server.Process();
        return Take(60000).size() == kConfirmationSize;
    }
};

// Reads the number field without looking at the value's kind, so it suits numeric entries. A
// missing key gives -1, which callers can tell from a real type or size.
double MapNumber(const CDSMap* map, const char* key)
{
    RValue k;
    RValue_InitString(&k, key);
    const DSMapEntry* entry = map->Find(&k);
    // The key was built here and is freed here, before the entry is used. The entry belongs to the
    // map, not to the key.
    RValue_Free(&k);
    return entry ? entry->value.real : -1;
}

// The networking events waiting in the request list (the list is emptied);
// `dataBytes` sums the sizes of the data events.
int TakeEvents(size_t* dataBytes = nullptr)
{
    // Counts events of all kinds, connections and disconnections included. Tests therefore call it
    // once to drop the connection's own event before they count what follows.
    int count = 0;
    if (dataBytes) *dataBytes = 0;
    AsyncRequest_LockList();
    for (AsyncRequest* r = AsyncRequest_Head(); r; r = r->m_next) {
        ++count;
        int32_t map = -1;
        // The completion call writes the number of the event's map into the variable. It starts at
        // -1 so that a request which makes no map is counted without reading another map's
        // entries.
        r->m_completion(r, r->m_userData, &map);
        const CDSMap* payload = DSMap_Get(map);
        if (dataBytes && payload && MapNumber(payload, "type") == 3) *dataBytes += size_t(MapNumber(payload, "size"));
    }
    AsyncRequest_UnlockList();
    AsyncRequest_ResetList();
    return count;
}

class HostilePeers : public NetFixture {
protected:
    // A server in the table, as the script's built-in makes it, on a free port.
    CSocketServer& Server(int32_t kind, bool raw, int32_t maximum, int* port)
    {
        // The tests find the first accepted client in slot 1, the next in slot 2 and so on, so a
        // test that looks clients up by number must start from an empty table. Network_Shutdown
        // ends the server, and the returned reference is not to be used after it.
        const int32_t id = Network_AllocSlot();
        auto* server = new CSocketServer(raw);
        Network_Slot(id)->server = server;
        *port = FreePort();
        EXPECT_EQ(0, server->Start(kind, *port, maximum));
        server->id = id;
        // The listener is asked for after Start. The slot, the server and the listener then all
        // carry the same number.
        Network_Slot(id)->listener = server->Listener();
        server->Listener()->id = id;
        return *server;
    }

    static int FreePort()
    {
        // Binding with port zero lets the kernel choose, and getsockname tells the choice. The
        // socket is closed before the port is returned so that the caller can bind it.
        const int fd = socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        socklen_t length = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        close(fd);
        return ntohs(a.sin6_port);
    }

    // A framed server with one peer past its handshake.
    CSocketServer& FramedServerWithPeer(std::unique_ptr<Peer>* peer, int32_t maximum = 4)
    {
        // The first pass accepts the peer and sends the greeting, and Handshake runs the second.
        // The connection's event may still be in the list on return, so callers empty it before
        // counting.
        int port = 0;
        CSocketServer& server = Server(kSocketTcp, false, maximum, &port);
        *peer = std::make_unique<Peer>(port);
        server.Process();
        EXPECT_TRUE((*peer)->Handshake(server));
        return server;
    }
};

// --- 1. A route that ends a connection frees it only after the read -------------------

TEST_F(HostilePeers, AWrongAnswerFreesTheClientOnlyAfterItsReadOnEveryKindOfServer)
{
    // The three cases reach the refusal by different read paths. In each the client is removed as
    // a result of handling its own bytes, while the read that found them is still under way.
    struct Case {
        const char* name;
        int32_t kind;
        bool sameWrite;  // the answer comes in the same write as the upgrade request
    };
    // The wrong answer has the full length, so the server checks it instead of waiting for more
    // bytes.
    Bytes wrong(kAnswerSize, 0);
    for (const Case& c : {Case{"tcp", kSocketTcp, false}, Case{"ws, later write", kSocketWs, false},
                          Case{"ws, same write", kSocketWs, true}}) {
        int port = 0;
        CSocketServer& server = Server(c.kind, false, 4, &port);
        Peer peer(port);
        server.Process();
        ASSERT_EQ(1, server.clientCount) << c.name;
        CaptureFd out;
        // On a WebSocket the handshake's answer travels inside a binary frame, and only after the
        // upgrade.
        if (c.kind == kSocketWs) {
            Bytes request = Text(kUpgrade);
            const Bytes frame = MaskedFrame(kWsBinary, wrong);
            // Joined into one write, the request and the frame can be taken by a single read. The
            // wrong answer is then handled in the same pass that answers the upgrade.
            if (c.sameWrite) request.insert(request.end(), frame.begin(), frame.end());
            peer.Send(request);
            if (!c.sameWrite) {
                server.Process();
                ASSERT_FALSE(peer.Take(60000).empty()) << c.name << ": the upgrade is answered";
                peer.Send(frame);
            }
        } else {
            ASSERT_EQ(kGreetingSize, peer.Take(60000).size());
            peer.Send(wrong);
        }
        // This one pass has to read the answer, refuse it, free the client and close the
        // connection. The checks below allow no second pass for any of it.
        server.Process();
        const std::string log = out.Finish();
        EXPECT_NE(std::string::npos, log.find("ERROR: login failed")) << c.name << log;
        EXPECT_EQ(0, server.clientCount) << c.name;
        EXPECT_TRUE(peer.Closed()) << c.name;
        EXPECT_EQ(0, TakeEvents()) << c.name << ": a refused client posts nothing";
        // Empties the table, so the next case starts with no server or client left from this one.
        Network_Shutdown();
    }
}

// --- 6. Handshakes have a time limit, and the freed place takes the next client -------

TEST_F(HostilePeers, AnUnfinishedHandshakeIsDroppedAtItsLimitAndFreesThePlace)
{
    for (const int32_t kind : {int32_t(kSocketTcp), int32_t(kSocketWs)}) {
        int port = 0;
        // With a single place, the newcomer further down can be accepted only if the idle
        // handshake really gave its place back.
        CSocketServer& server = Server(kind, false, 1, &port);
        Peer idle(port);
        server.Process();
        ASSERT_EQ(1, server.clientCount);
        // The clock stands exactly at the limit here and the client must stay. One more
        // millisecond ends it, so the limit itself still belongs to the allowed time.
        AdvanceMillis(kServerHandshakeLimitMillis);
        server.Process();
        EXPECT_EQ(1, server.clientCount) << kind << ": still within the limit";
        AdvanceMillis(1);
        CaptureFd out;
        server.Process();
        const std::string log = out.Finish();
        EXPECT_EQ(0, server.clientCount) << kind << log;
        EXPECT_TRUE(idle.Closed()) << kind;
        Peer next(port);
        server.Process();
        EXPECT_EQ(1, server.clientCount) << kind << ": the place is free again";
        // A plain TCP client is greeted in the pass that accepts it. A WebSocket client has not
        // asked for its upgrade yet, so nothing is expected on that connection.
        if (kind == kSocketTcp) {
            EXPECT_EQ(kGreetingSize, next.Take(60000).size());
        }
        EXPECT_EQ(0, TakeEvents());
        Network_Shutdown();
    }
}

// Idle connections never keep a client out nor cost it its place: a
// newcomer takes the place of its own address's stale handshake first, an
// address's handshakes leave a place for others, and when idle handshakes
// of as many addresses hold every place, the oldest stale one makes room.
// The client from 127.0.0.1 answers last.
TEST_F(HostilePeers, NoPeerTakesTheHandshakePlaceOfAnother)
{
    struct Arrival {
        int64_t afterMillis;  // since the arrival before
        const char* from;     // null: the client that must get in
    };
    struct Case {
        const char* name;
        int32_t places;
        std::vector<Arrival> arrivals;
    };
    const char* kA = "127.0.0.2";
    const char* kB = "127.0.0.3";
    // In the first case the client connects at 0, an idle peer at 100 and a second from the same
    // address at 1200. Both places are then held, and the first idle handshake, 1100 milliseconds
    // old, has to go although the client's is older. The client answers at 1600.
    const Case cases[] = {
        // The client's answer is slow; two idle peers from one address come
        // before it: the second takes the first one's place, not the client's.
        {"one place each, slow client", 2, {{0, nullptr}, {100, kA}, {1100, kA}}},
        {"slow client, room for both", 4, {{0, nullptr}, {100, kA}, {1100, kA}}},
        // Two addresses with two idle handshakes each, renewed once stale.
        {"two addresses", 4, {{0, kA}, {0, kA}, {0, kB}, {0, kB}, {1500, kB}, {0, kA}, {0, nullptr}}},
        {"one address", 4, {{0, kA}, {0, kA}, {0, kA}, {0, kA}, {1500, kA}, {0, nullptr}}},
        {"every place, one address each", 2, {{0, kA}, {0, kB}, {1500, nullptr}}},
    };
    for (const Case& c : cases) {
        int port = 0;
        CSocketServer& server = Server(kSocketTcp, false, c.places, &port);
        std::vector<std::unique_ptr<Peer>> peers;
        Peer* client = nullptr;
        CaptureFd out;
        for (const Arrival& arrival : c.arrivals) {
            // The clock moves before the connection is made, so the age of the earlier handshakes
            // is settled when the server decides whom to drop.
            AdvanceMillis(arrival.afterMillis);
            peers.push_back(std::make_unique<Peer>(port, arrival.from ? arrival.from : "127.0.0.1"));
            // The vector holds pointers, so this address stays good when later arrivals make the
            // vector grow.
            if (!arrival.from) client = peers.back().get();
            // One pass for each arrival makes the server accept them in the listed order. Accepted
            // together, they would all carry the same age.
            server.Process();
        }
        // The client answers 400 milliseconds after the last arrival, so its own handshake has to
        // survive for a while beside the idle ones.
        AdvanceMillis(400);
        const bool confirmed = client->Handshake(server);
        const std::string log = out.Finish();
        EXPECT_TRUE(confirmed) << c.name << log;
        EXPECT_LE(server.clientCount, c.places) << c.name;
        // A dropped handshake is logged with its peer's address. Idle peers use other loopback
        // addresses, so a line with this one could concern the client alone.
        EXPECT_EQ(std::string::npos, log.find("from 127.0.0.1")) << c.name << ": the client's handshake was dropped" << log;
        TakeEvents();
        Network_Shutdown();
    }
}

TEST_F(HostilePeers, ARestartedServerBindsAtOnceBesideLingeringConnections)
{
    int port = 0;
    {
        CSocketServer& first = Server(kSocketTcp, true, 4, &port);
        Peer peer(port);
        first.Process();
        // The side that closes first keeps the connection's state for a while. A plain bind to the
        // same port would then be refused as in use, which is the condition the second server has
        // to cope with.
        Network_Shutdown();  // the server's side closes first and lingers
        EXPECT_TRUE(peer.Closed());
    }
    // This server is started directly and never enters the table, so it ends with the test's
    // scope.
    CSocketServer again(true);
    CaptureFd out;
    EXPECT_EQ(0, again.Start(kSocketTcp, port, 4));
    const std::string log = out.Finish();
    EXPECT_EQ(std::string::npos, log.find("Can't bind port")) << log;
}

// --- 2. Read budgets ----------------------------------------------------------------

TEST_F(HostilePeers, AFloodIsTakenAtMostABudgetOfPacketsPerPassAndNothingIsLost)
{
    std::unique_ptr<Peer> peer;
    CSocketServer& server = FramedServerWithPeer(&peer);
    // Drops the connection's own event. Left in the list, it would be counted as a packet in the
    // first pass.
    TakeEvents();
    // More than one read's budget of bytes, in packets of 16 bytes.
    constexpr size_t kPackets = 2 * kReadBudgetBytes / 16 + 7;
    Bytes flood;
    for (size_t i = 0; i < kPackets; ++i) {
        const Bytes packet = Framed(Bytes(4, uint8_t(i)));
        flood.insert(flood.end(), packet.begin(), packet.end());
    }
    // The flood may exceed what the kernel's buffers hold. The sender then waits for this thread's
    // passes to read, so sending from this thread could stall for good.
    std::thread sender([&] { peer->Send(flood); });
    size_t delivered = 0;
    bool fullPass = false;
    for (int pass = 0; delivered < kPackets; ++pass) {
        server.Process();
        const size_t events = size_t(TakeEvents());
        ASSERT_LE(events, kReadBudgetUnits) << pass;
        // Slot 1 is the flooding client. Its backlog is measured after each pass, so bytes read
        // ahead of the packets delivered cannot pile up.
        ASSERT_LE(Socket_PendingBytes(*Network_Slot(1)->socket), kReadBudgetBytes) << "the backlog stays one read";
        // The upper bound alone would also hold for a server that took one packet per pass. At
        // least one pass must reach the budget.
        fullPass = fullPass || events == kReadBudgetUnits;
        delivered += events;
        if (!events) usleep(1000);
    }
    sender.join();
    EXPECT_TRUE(fullPass) << "a flood takes the whole budget, no more";
    EXPECT_EQ(kPackets, delivered);
    EXPECT_EQ(1, server.clientCount);
}

TEST_F(HostilePeers, ARawFloodIsReadAtMostABudgetOfBytesPerPass)
{
    int port = 0;
    CSocketServer& server = Server(kSocketTcp, true, 4, &port);
    Peer peer(port);
    server.Process();
    TakeEvents();
    const Bytes flood(4 * kReadBudgetBytes, 'x');
    std::thread sender([&] { peer.Send(flood); });
    size_t read = 0;
    while (read < flood.size()) {
        server.Process();
        size_t bytes = 0;
        // The call fills in the byte count that the next lines use. A raw connection has no packet
        // borders, so a whole read becomes one event, and the budget shows in its size instead of
        // in the number of events.
        EXPECT_LE(TakeEvents(&bytes), 1) << "raw reads are delivered whole, one event per read";
        EXPECT_LE(bytes, kReadBudgetBytes);
        read += bytes;
        if (!bytes) usleep(1000);
    }
    sender.join();
    EXPECT_EQ(flood.size(), read);
}

TEST_F(HostilePeers, ADatagramFloodIsDrainedABudgetPerPass)
{
    const int32_t id = Network_AllocSlot();
    auto* socket = new CSocket(kSocketUdp);
    socket->id = id;
    socket->receive.resize(kScriptReceiveSize);
    Network_Slot(id)->socket = socket;
    socket->Open();
    const int port = FreePort();
    ASSERT_EQ(0, socket->Bind(port));
    // Room for every datagram of the flood (forced where the test may).
    const int room = 4 << 20;
    // Forcing the size past the system's maximum needs a privilege. Without it the plain option is
    // used, which the kernel caps.
    if (setsockopt(socket->fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        setsockopt(socket->fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    // Ten more than the budget, so the first drain must stop at its budget with datagrams still
    // waiting.
    for (size_t i = 0; i < kReadBudgetUnits + 10; ++i)
        sendto(sender, "d", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(sender);
    Socket_ProcessDatagram(*socket);
    EXPECT_EQ(int(kReadBudgetUnits), TakeEvents());
    Socket_ProcessDatagram(*socket);
    // Asks for more than zero and not for exactly ten, since a capped receive buffer may have
    // dropped part of the flood.
    EXPECT_GT(TakeEvents(), 0) << "the rest comes with the next pass";
}

// Until the peer has taken every byte sent on the stream, however long a
// loaded machine takes (a stuck peer is stopped by the test's time-out).
void WaitAcknowledged(int fd)
{
    // SIOCOUTQ counts the bytes the other side's kernel has not acknowledged. At zero the whole
    // flood is waiting at the reader, which lets a test demand a full budget from the very first
    // frame. A failing call ends the wait too.
    WaitFor(
        [fd] {
            int unacknowledged = 0;
            return ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0;
        },
        std::chrono::milliseconds(1));
}

// Readers flooded with small units, all of them waiting before the first
// frame: each frame takes at most its budget, the first one all of it, and
// the rest comes on later frames, nothing lost.
class FloodedReaders : public HostilePeers {
public:
    // Three whole budgets and seven units more, so at least four frames are needed and the last
    // one is partly filled.
    static constexpr size_t kFlood = 3 * kReadBudgetUnits + 7;

    // A WebSocket server (this test) that answers the upgrade, then sends
    // the flood without a pause; one frame reads the game's client.
    std::function<void()> WebSocketClientOfAFloodingServer()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
        CSocket* client = ScriptSocket(kSocketWs);
        // Messages are then passed on without the packet handshake and its headers.
        client->raw = true;
        WebSocketUrl url;
        url.host = "127.0.0.1";
        url.port = ntohs(local.sin_port);
        url.path = "/";
        client->webSocketClient = WebSocketClient_Create(client->id, url, nullptr);
        // Waiting for the connection blocks this thread, so another one must accept and answer the
        // upgrade. Joining it before the flood also makes sure that the accepted descriptor has
        // been stored.
        std::thread upgrade([this] { AnswerUpgrade(); });
        const int state = client->webSocketClient->WaitForConnection(-1);
        upgrade.join();
        EXPECT_EQ(kWsConnected, state);
        Bytes flood;
        // Frames from a server go unmasked, hence the null key.
        for (size_t i = 0; i < kFlood; ++i) WebSocket_AppendFrame(flood, kWsBinary, Text("four").data(), 4, nullptr);
        send(server, flood.data(), flood.size(), MSG_NOSIGNAL);
        WaitAcknowledged(server);
        // The table keeps the socket alive until the teardown, so the returned function must be
        // dropped before that.
        return [client] {
            Socket_ProcessWebSocketClient(*client, [](CSocket& socket, const uint8_t* bytes, size_t count) {
                Socket_DeliverData(socket, bytes, count, -1);
                return true;
            });
        };
    }

    // A WebSocket server's client sending the flood in one write.
    std::function<void()> WebSocketServerOfAFloodingClient()
    {
        int port = 0;
        CSocketServer& ws = Server(kSocketWs, true, 4, &port);
        peer = std::make_unique<Peer>(port);
        ws.Process();
        peer->Send(Text(kUpgrade));
        ws.Process();
        EXPECT_FALSE(peer->Take(60000).empty());
        // Removes the event of the connection, so the first frame's count holds messages alone.
        TakeEvents();
        Bytes flood;
        for (size_t i = 0; i < kFlood; ++i) {
            const Bytes frame = MaskedFrame(kWsBinary, Text("four"));
            flood.insert(flood.end(), frame.begin(), frame.end());
        }
        peer->Send(flood);
        WaitAcknowledged(peer->fd);
        // The lambda refers to the server in the table and stays usable until the network is shut
        // down.
        return [&ws] { ws.Process(); };
    }

    // A datagram server with the flood in its buffer (room made for it
    // where the test may).
    std::function<void()> DatagramServerOfAFlood()
    {
        int port = 0;
        CSocketServer& udp = Server(kSocketUdp, true, 4, &port);
        // 4 << 20 is 4 MiB. Each datagram costs the buffer far more than its one byte, so the
        // default size might not hold the flood.
        const int room = 4 << 20;
        if (setsockopt(udp.Listener()->fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
            setsockopt(udp.Listener()->fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(port));
        for (size_t i = 0; i < kFlood; ++i) sendto(sender, "d", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(sender);
        return [&udp] { udp.Process(); };
    }

protected:
    CSocket* ScriptSocket(int32_t kind)
    {
        const int32_t id = Network_AllocSlot();
        auto* socket = new CSocket(kind);
        socket->id = id;
        socket->receive.resize(kScriptReceiveSize);
        Network_Slot(id)->socket = socket;
        return socket;
    }

    void AnswerUpgrade()
    {
        server = accept(listener, nullptr, nullptr);
        std::string head;
        char chunk[1024];
        // A stream may hand over the request in pieces, so reading goes on until the blank line
        // that ends the head. If the connection ends early, no answer is sent.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const long n = recv(server, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            head.append(chunk, size_t(n));
        }
        std::string key;
        // Takes the client's key out of the request. The answer is computed from it, and a client
        // refuses an upgrade whose answer does not match its key.
        WebSocket_CheckUpgrade(reinterpret_cast<const uint8_t*>(head.data()), head.size(), &key);
        const std::string answer = WebSocket_UpgradeAnswer(key);
        send(server, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

    void TearDown() override
    {
        if (server >= 0) close(server);
        if (listener >= 0) close(listener);
        // The test calls this between its cases, and the framework calls it again at the end.
        // Without the reset the second call would close numbers that may belong to other sockets
        // by then.
        server = listener = -1;
        peer.reset();
        HostilePeers::TearDown();
    }

    int listener = -1, server = -1;
    std::unique_ptr<Peer> peer;
};

TEST_F(FloodedReaders, EachFrameTakesAtMostItsBudgetAndLaterFramesTheRest)
{
    const struct {
        const char* name;
        std::function<void()> (FloodedReaders::*start)();
    } cases[] = {
        {"WebSocket client of a server that never pauses", &FloodedReaders::WebSocketClientOfAFloodingServer},
        {"WebSocket server's messages", &FloodedReaders::WebSocketServerOfAFloodingClient},
        {"datagram server's drain", &FloodedReaders::DatagramServerOfAFlood},
    };
    for (const auto& c : cases) {
        // Starting a case sends the whole flood and waits for it where needed. The returned
        // function is a single frame's reading, repeated below.
        const std::function<void()> frame = (this->*c.start)();
        size_t delivered = 0;
        for (int pass = 0; delivered < kFlood; ++pass) {
            frame();
            const size_t events = size_t(TakeEvents());
            ASSERT_LE(events, kReadBudgetUnits) << c.name << " pass " << pass;
            // All units were waiting before this frame, so less than a full budget would mean that
            // it stopped early.
            if (pass == 0) {
                EXPECT_EQ(kReadBudgetUnits, events) << c.name << ": the first frame takes its whole budget";
            }
            delivered += events;
            if (!events) usleep(1000);
        }
        EXPECT_EQ(kFlood, delivered) << c.name;
        // Gives the next case a fresh network state. The SetUp after the last case balances the
        // teardown the framework still makes.
        TearDown();
        SetUp();
    }
}

// --- 3. Lying lengths ---------------------------------------------------------------

TEST_F(HostilePeers, APacketPastThePendingLimitDropsItsConnectionAndOnlyThat)
{
    std::unique_ptr<Peer> edge;
    CSocketServer& server = FramedServerWithPeer(&edge);
    int port = server.Listener()->port;
    Peer liar(port);
    server.Process();
    ASSERT_TRUE(liar.Handshake(server));
    TakeEvents();
    // `whole` counts the header, while the length field does not, so the header's size is taken
    // off. The 1000 bytes that follow leave the packet unfinished: the server has to decide by the
    // announced length.
    auto announce = [](size_t whole) {
        Bytes header(kPacketHeaderSize);
        Packet_WriteHeader(header.data(), uint32_t(whole - kPacketHeaderSize));
        header.resize(header.size() + 1000, 'p');
        return header;
    };
    edge->Send(announce(kMaxPendingPacket));
    liar.Send(announce(kMaxPendingPacket + 1));
    CaptureFd out;
    // Both headers are there to be read. At the limit a connection may wait for the rest, and one
    // byte past it has to go.
    server.Process();
    const std::string log = out.Finish();
    EXPECT_NE(std::string::npos, log.find("passes the limit of " + std::to_string(kMaxPendingPacket) + " bytes"))
        << log;
    EXPECT_EQ(1, server.clientCount);
    EXPECT_TRUE(liar.Closed());
    EXPECT_EQ(1, TakeEvents()) << "the liar's disconnection";
    // The packet at the limit completes and is delivered.
    edge->Send(Bytes(kMaxPendingPacket - kPacketHeaderSize - 1000, 'q'), &server);
    int events = 0;
    // The large remainder may need several passes, as each reads a bounded amount. The loop stops
    // at the first pass that gives an event, which must be the completed packet.
    WaitFor(
        [&] {
            server.Process();
            return (events = TakeEvents()) != 0;
        },
        std::chrono::milliseconds(1));
    EXPECT_EQ(1, events);
}

TEST_F(HostilePeers, IncompletePacketsOfAllClientsStayWithinTheServersLimit)
{
    // One byte short of a complete packet, so nothing is delivered and the bytes stay held.
    constexpr size_t kHeld = kMaxPendingPacket - 1;  // each client's most
    // The smallest number of clients whose held bytes together pass the limit. With a limit of 100
    // and 30 held by each, that would be 4: three hold 90 and the fourth brings it to 120.
    constexpr int kClients = int(kServerPendingLimit / kHeld) + 1;
    int port = 0;
    CSocketServer& server = Server(kSocketTcp, false, kClients, &port);
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < kClients; ++i) {
        peers.push_back(std::make_unique<Peer>(port));
        server.Process();
        ASSERT_TRUE(peers.back()->Handshake(server));
    }
    TakeEvents();
    Bytes partial(kPacketHeaderSize);
    Packet_WriteHeader(partial.data(), uint32_t(kMaxPendingPacket - kPacketHeaderSize));
    partial.resize(kHeld, 'p');
    AdvanceMillis(1000);  // the connections' lines took this second's share of the lines peers cause
    CaptureFd out;
    for (int i = 0; i < kClients; ++i) {
        peers[size_t(i)]->Send(partial, &server);
        // Sending returns once the kernel has the bytes. These passes let the server read what is
        // still waiting, so clients reach their full share one after the other.
        for (int pass = 0; pass < 8; ++pass) server.Process();
    }
    const std::string log = out.Finish();
    EXPECT_NE(std::string::npos, log.find("bytes of incomplete packets (limit " + std::to_string(kServerPendingLimit)))
        << log;
    EXPECT_EQ(kClients - 1, server.clientCount) << "only the client that passed the limit goes";
}

// --- 4. Sends never cut a packet ------------------------------------------------------

TEST_F(HostilePeers, ASlowReaderReceivesEveryPacketWhole)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local);
    getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    listen(listener, 1);
    CSocket sender(kSocketTcp);
    ASSERT_EQ(0, sender.Connect("127.0.0.1", ntohs(local.sin_port), false, 5000));
    const int reader = accept(listener, nullptr, nullptr);
    close(listener);
    // Small kernel buffers at both ends cannot hold the 40 packets of 60012 bytes, 2400480 in all.
    // The rest has to go through the connection's send queue.
    const int small = 65536;
    setsockopt(sender.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    constexpr int kPackets = 40;
    constexpr size_t kPayload = 60000;
    for (int i = 0; i < kPackets; ++i) {
        const Bytes packet = Framed(Bytes(kPayload, uint8_t(i)));
        // The full size is returned even when part of the packet is merely queued. A smaller
        // number would tell a script that its packet was cut.
        EXPECT_EQ(long(packet.size()), Socket_SendBytes(sender, packet.data(), packet.size())) << i;
    }
    Bytes got;
    const size_t whole = kPackets * (kPayload + kPacketHeaderSize);
    while (got.size() < whole) {
        uint8_t chunk[16384];  // a slow reader: a little at a time
        const long n = recv(reader, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) got.insert(got.end(), chunk, chunk + n);
        // Sender and reader share this thread, so reading and flushing must alternate. Each read
        // makes room in the kernel for more of the queue.
        sender.FlushSendQueue();
        if (n <= 0) usleep(100);
    }
    close(reader);
    ASSERT_EQ(whole, got.size());
    for (int i = 0; i < kPackets; ++i) {
        const uint8_t* at = got.data() + size_t(i) * (kPayload + kPacketHeaderSize);
        // Magic word, length and last payload byte are checked at each packet's computed offset. A
        // lost, doubled or cut byte earlier in the stream would shift them.
        ASSERT_EQ(kPacketMagic, Packet_ReadWord(at)) << i;
        ASSERT_EQ(kPayload, Packet_ReadWord(at + 8)) << i;
        ASSERT_EQ(uint8_t(i), at[kPacketHeaderSize + kPayload - 1]) << i;
    }
}

TEST_F(HostilePeers, ASendThatWouldPassTheQueueLimitFailsWhole)
{
    int port = 0;
    CSocketServer& server = Server(kSocketTcp, true, 4, &port);
    Peer deaf(port);  // never reads
    server.Process();
    CSocket& client = *Network_Slot(1)->socket;
    const Bytes block(1 << 20, 'b');
    while (client.SendQueued() == 0) ASSERT_EQ(long(block.size()), Socket_SendBytes(client, block.data(), block.size()));
    // The kernel took an unknown share of the blocks, so the room is worked out from what is
    // queued now. The next send must fit exactly.
    const size_t room = kMaxSendQueue - client.SendQueued();
    const Bytes fill(room, 'f');
    EXPECT_EQ(long(room), Socket_SendBytes(client, fill.data(), fill.size())) << "up to the limit";
    EXPECT_EQ(kMaxSendQueue, client.SendQueued());
    const uint8_t one = 1;
    CaptureFd out;
    EXPECT_EQ(-1, Socket_SendBytes(client, &one, 1)) << "one byte past it";
    EXPECT_NE(std::string::npos, out.Finish().find("send of 1 bytes refused"));
    // The length is unchanged after the refusal. Queuing part of a refused send would leave the
    // reader with half a packet.
    EXPECT_EQ(kMaxSendQueue, client.SendQueued()) << "nothing of it queued";
}

// A connection the program keeps sending to over a dead link never goes
// idle: besides keep-alive, unacknowledged data gives up on the peer.
TEST_F(HostilePeers, EveryStreamConnectionGivesUpOnAPeerThatStopsAnswering)
{
    int port = 0;
    CSocketServer& server = Server(kSocketTcp, true, 4, &port);
    CSocket outgoing(kSocketTcp);
    ASSERT_EQ(0, outgoing.Connect("127.0.0.1", port, false, 60000));
    server.Process();
    ASSERT_EQ(1, server.clientCount);
    const CSocket& accepted = *Network_Slot(1)->socket;
    // One descriptor comes from connecting and the other from accepting. Options are set on each
    // socket separately, so both ways of making one are checked.
    for (const int fd : {outgoing.fd, accepted.fd}) {
        int value = 0;
        socklen_t length = sizeof value;
        ASSERT_EQ(0, getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &length));
        EXPECT_EQ(1, value);
        ASSERT_EQ(0, getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &value, &length));
        EXPECT_EQ(kUnacknowledgedLimitMillis, value);
        // Comparing with the constant would still pass if the constant were raised. This bounds
        // its value at 120000 milliseconds.
        EXPECT_LE(value, 120000) << "lost within two minutes";
    }
}

// Fills a connection's send queue to exactly `bytes` (after what the
// kernel takes of the first blocks).
void FillQueue(CSocket& client, size_t bytes)
{
    const Bytes block(1 << 20, 'b');
    while (client.SendQueued() == 0) ASSERT_EQ(long(block.size()), Socket_SendBytes(client, block.data(), block.size()));
    while (client.SendQueued() < bytes) {
        // The last piece is cut to fit. With 0.75 MiB queued and a target of 2 MiB, the sends are
        // 1 MiB and then 0.25 MiB.
        const size_t n = std::min(block.size(), bytes - client.SendQueued());
        ASSERT_EQ(long(n), Socket_SendBytes(client, block.data(), n));
        ASSERT_LE(SendQueue_Total(), kMaxSendQueueTotal);
    }
}

// Peers that never read fill the total of all send queues and no more: a
// connection with bytes waiting that would then hold more than any other
// is refused, whole and with its line, while one with nothing waiting
// sends, the oldest of those that hold the most ended to make room.
TEST_F(HostilePeers, SendQueuesOfAllConnectionsStayWithinTheirTotal)
{
    constexpr int kDeaf = 8;
    // The eight shares must add up to the total exactly, as checked after filling. That holds
    // while the total is divisible by eight.
    constexpr size_t kShare = kMaxSendQueueTotal / kDeaf;
    int port = 0;
    CSocketServer& server = Server(kSocketTcp, true, kDeaf + 1, &port);
    std::vector<std::unique_ptr<Peer>> peers;
    // Runs to kDeaf inclusive, making nine connections: eight to be filled and a last one whose
    // queue stays empty.
    for (int i = 0; i <= kDeaf; ++i) {
        peers.push_back(std::make_unique<Peer>(port));  // never read
        server.Process();
    }
    TakeEvents();
    for (int id = 1; id <= kDeaf; ++id) FillQueue(*Network_Slot(id)->socket, kShare);
    ASSERT_EQ(kMaxSendQueueTotal, SendQueue_Total());
    const uint8_t one = 1;
    CaptureFd out;
    // All eight hold the same amount, so a single byte more would make this connection the largest
    // holder. It is refused and nobody else is ended for it.
    EXPECT_EQ(-1, Socket_SendBytes(*Network_Slot(1)->socket, &one, 1)) << "past any other";
    const Bytes share(kShare, 's');
    CSocket& newcomer = *Network_Slot(kDeaf + 1)->socket;
    // The total is full, so room for this share comes from ending a connection. Eight tie for the
    // most, and the oldest, in slot 1, is the one to go.
    EXPECT_EQ(long(kShare), Socket_SendBytes(newcomer, share.data(), share.size())) << "nothing waits there";
    EXPECT_LE(SendQueue_Total(), kMaxSendQueueTotal);
    // The ended connection is cleared away and its disconnection posted by the time this pass is
    // over, so the checks on events and client count come after it.
    server.Process();
    const std::string log = out.Finish();
    EXPECT_NE(std::string::npos, log.find("still wait to go on all connections (limit " +
                                          std::to_string(kMaxSendQueueTotal) + ")"))
        << log;
    EXPECT_NE(std::string::npos, log.find("Socket(1): " + std::to_string(kShare) +
                                          " bytes still wait to go, the most of all connections"))
        << log;
    EXPECT_EQ(1, TakeEvents()) << "the ended connection's disconnection";
    EXPECT_TRUE(peers[0]->Closed());
    // Nine connections less the ended one leaves eight, so the newcomer and the other seven all
    // stayed.
    EXPECT_EQ(kDeaf, server.clientCount);
    Network_Shutdown();
    EXPECT_EQ(0u, SendQueue_Total()) << "freed connections give their share back";
}

// --- 5. Reliable datagrams ------------------------------------------------------------

// Waits (a minute at most: only a stuck program takes it) until a datagram
// is there to read.
void WaitReadable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    poll(&entry, 1, 60000);
}

// A datagram socket that never answers by itself: it sends when a test calls SendTo and otherwise
// lets what arrives wait to be counted.
struct Silent {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int port = 0;
    Silent()
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
    }
    ~Silent() { close(fd); }
    // The datagrams that came: waits for `expected` of them (a loaded
    // machine may deliver loopback late), then takes what else is there.
    int Count(int expected) const
    {
        int n = 0;
        uint8_t chunk[2048];
        // With `expected` at zero this loop is skipped and the call returns at once with what is
        // already there. Count(0) thus checks that nothing was sent, without waiting a minute for
        // it.
        for (pollfd entry{fd, POLLIN, 0}; n < expected && poll(&entry, 1, 60000) == 1; ++n)
            if (recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) <= 0) break;
        while (recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) > 0) ++n;
        return n;
    }
    void SendTo(int toPort, const Bytes& bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(toPort));
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
};

CSocket& ReliableSocket(int* port)
{
    const int32_t id = Network_AllocSlot();
    auto* socket = new CSocket(kSocketUdp);
    socket->id = id;
    socket->reliable = true;
    socket->receive.resize(kScriptReceiveSize);
    Network_Slot(id)->socket = socket;
    socket->Open();
    {
        // Borrows a port from the kernel to learn a free number. The inner scope closes the probe,
        // since its socket would otherwise still hold the port when the real one binds.
        const Silent probe;
        *port = probe.port;
    }
    socket->Bind(*port);
    return *socket;
}

TEST_F(HostilePeers, UnacknowledgedDataIsResentABoundedNumberOfTimesAndAcksNever)
{
    Silent silent;
    int port = 0;
    CSocket& socket = ReliableSocket(&port);
    const uint8_t payload[4] = {1, 2, 3, 4};
    // The result counts the payload's four bytes, without what the reliable form adds to the
    // datagram.
    ASSERT_EQ(4, Network_SendUdp(socket.id, "127.0.0.1", silent.port, payload, 4, true));
    // A spoofed datagram from the silent port: acknowledged once, never again.
    silent.SendTo(port, Reliable(kReliableData, 900, "x"));
    WaitReadable(socket.fd);
    Socket_ProcessDatagram(socket);
    TakeEvents();
    EXPECT_EQ(1, silent.Count(1)) << "the data";
    // After 1100 milliseconds the acknowledgement is due but the data is not yet due again, so
    // exactly one datagram must come.
    AdvanceMillis(1100);
    ReliableUdp_RunTimers(Timing_Time());
    EXPECT_EQ(1, silent.Count(1)) << "the acknowledgement";
    for (int resend = 1; resend <= kReliableMaxResends; ++resend) {
        // Each step of 3100 milliseconds makes one resend due. A count of two would mean that the
        // acknowledgement was repeated as well.
        AdvanceMillis(3100);
        ReliableUdp_RunTimers(Timing_Time());
        EXPECT_EQ(1, silent.Count(1)) << "resend " << resend << " of the data only";
    }
    // After the last allowed resend one more interval passes. This run sends nothing, forgets the
    // data and logs that it gave up.
    AdvanceMillis(3100);
    CaptureFd out;
    ReliableUdp_RunTimers(Timing_Time());
    const std::string log = out.Finish();
    EXPECT_EQ(0, silent.Count(0));
    EXPECT_EQ(0u, ReliableUdp_PendingCount());
    EXPECT_NE(std::string::npos, log.find("not acknowledged after " + std::to_string(kReliableMaxResends) + " resends"))
        << log;
}

TEST_F(HostilePeers, SendersAreForgottenWhenIdleAndTheirTableIsBounded)
{
    int port = 0;
    CSocket& socket = ReliableSocket(&port);
    std::vector<std::unique_ptr<Silent>> senders;  // kept open: each keeps its own port
    // Runs one past the bound, so the last sender arrives at a full table and must replace the
    // oldest entry.
    for (size_t i = 0; i <= kReliableMaxPeers; ++i) {
        senders.push_back(std::make_unique<Silent>());
        senders.back()->SendTo(port, Reliable(kReliableData, uint32_t(i + 1), "s"));
        WaitReadable(socket.fd);
        Socket_ProcessDatagram(socket);
        EXPECT_LE(ReliableUdp_PeerCount(), kReliableMaxPeers);
        // Spaces the senders a millisecond apart, which gives each its own age and makes the
        // oldest one unambiguous.
        AdvanceMillis(1);
    }
    EXPECT_EQ(kReliableMaxPeers, ReliableUdp_PeerCount());
    TakeEvents();
    AdvanceMillis(1100);
    ReliableUdp_RunTimers(Timing_Time());  // their acknowledgements go
    // The oldest one left was heard one millisecond after the one it replaced.
    AdvanceMillis(kReliablePeerIdleMicros / 1000 - 1100 - int64_t(kReliableMaxPeers));
    // Let N be the table's bound and the first sender be heard at 0. The loop ends at N + 1, and
    // the two advances bring the clock to the idle time plus 1. The oldest sender left was heard
    // at 1, so its age is exactly the idle time, which still keeps it.
    ReliableUdp_RunTimers(Timing_Time());
    EXPECT_EQ(kReliableMaxPeers, ReliableUdp_PeerCount()) << "all still within the idle time";
    // The newest sender was heard at N and the clock now stands at the idle time plus N + 3. Even
    // that one is 3 milliseconds past the idle time, so the table must be empty.
    AdvanceMillis(int64_t(kReliableMaxPeers) + 2);
    ReliableUdp_RunTimers(Timing_Time());
    EXPECT_EQ(0u, ReliableUdp_PeerCount());
}

// --- 8. WebSocket protocol errors close with 1002 -------------------------------------

TEST_F(HostilePeers, AWebSocketClientBreakingTheProtocolIsClosedWith1002)
{
    struct Case {
        const char* name;
        Bytes frames;
    };
    Bytes unmasked;
    // The null key leaves the frame unmasked. The protocol lets a server send such frames but not
    // a client.
    WebSocket_AppendFrame(unmasked, kWsBinary, reinterpret_cast<const uint8_t*>("abc"), 3, nullptr);
    Bytes fragmented = MaskedFrame(kWsText, Text("one"), false);
    // The first frame left its message open, so a continuation should follow. A second frame that
    // starts a text message there breaks the protocol, although each frame is well formed by
    // itself.
    const Bytes inside = MaskedFrame(kWsText, Text("two"));
    fragmented.insert(fragmented.end(), inside.begin(), inside.end());
    // Control frames may carry at most 125 bytes, so the ping of 126 is one past the edge. The
    // last check in this test takes the ping at the edge.
    const Case cases[] = {
        {"unmasked frame", unmasked},
        {"ping of 126 bytes", MaskedFrame(kWsPing, Bytes(126, 'p'))},
        {"data frame inside a fragmented message", fragmented},
    };
    for (const Case& c : cases) {
        int port = 0;
        CSocketServer& server = Server(kSocketWs, true, 4, &port);
        Peer peer(port);
        server.Process();
        peer.Send(Text(kUpgrade));
        server.Process();
        ASSERT_FALSE(peer.Take(60000).empty());
        // Drops the connection's event, so the count at the end of the case shows the
        // disconnection and would reveal any data delivered from the bad frames.
        TakeEvents();
        peer.Send(c.frames);
        CaptureFd out;
        server.Process();
        const std::string log = out.Finish();
        EXPECT_NE(std::string::npos, log.find("WebSocket protocol error")) << c.name << log;
        const Bytes close = peer.Take(60000);
        // Two bytes of frame header and two of status code, with no reason text.
        ASSERT_EQ(4u, close.size()) << c.name;
        EXPECT_EQ(0x88, close[0]) << c.name;
        // The code is sent high byte first: 3 and 234 give 3 * 256 + 234 = 1002.
        EXPECT_EQ(kWsCloseProtocolError, close[2] << 8 | close[3]) << c.name;
        EXPECT_TRUE(peer.Closed()) << c.name;
        EXPECT_EQ(0, server.clientCount) << c.name;
        EXPECT_EQ(1, TakeEvents()) << c.name << ": the disconnection, and no data";
        Network_Shutdown();
    }
    // At the edge: a ping of 125 bytes is answered.
    int port = 0;
    CSocketServer& server = Server(kSocketWs, true, 4, &port);
    Peer peer(port);
    server.Process();
    peer.Send(Text(kUpgrade));
    server.Process();
    ASSERT_FALSE(peer.Take(60000).empty());
    peer.Send(MaskedFrame(kWsPing, Bytes(kWsMaxControlPayload, 'p')));
    server.Process();
    const Bytes pong = peer.Take(60000);
    // A payload of 125 still fits the short length form, so the header takes two bytes. The
    // server's answer is unmasked and has no key, which makes 127 bytes in all.
    ASSERT_EQ(2 + kWsMaxControlPayload, pong.size());
    // 0x8A is the final-frame bit together with opcode 10, a pong.
    EXPECT_EQ(0x8A, pong[0]);
    EXPECT_EQ(1, server.clientCount);
}

}  // namespace

}  // namespace hostile_peers_test
