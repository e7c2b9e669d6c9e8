// The socket layer in process on a virtual clock: reliable datagrams are
// resent 3 seconds apart and acknowledged after a second, duplicates and
// damaged datagrams are dropped, and a silent server's handshake times out
// after the configured time. Peers are plain sockets of the test.
#include "net/NetFixture.h"
#include "support/CaptureFd.h"

#include "ds/DSMap.h"
#include "net/ClientConnect.h"
#include "net/Interfaces.h"
#include "net/NetSocket.h"
#include "net/NetworkEvents.h"
#include "net/NetworkState.h"
#include "net/SocketReading.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"
#include "net/UdpSend.h"
#include "os/Clock.h"
#include "os/Socket.h"
#include "startup/GameSpeed.h"
#include "vm/ValueMakers.h"
#include "world/AsyncRequest.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace socket_layer_test {

namespace {

using namespace net_test;

// A plain IPv4 socket of the test on 127.0.0.1 with its port.
struct TestPeer {
    int fd = -1;
    int port = 0;

    explicit TestPeer(int type, const char* address = "127.0.0.1")
    {
        fd = socket(AF_INET, type, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address, &local.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
        if (type == SOCK_STREAM) listen(fd, 4);
    }
    ~TestPeer() { close(fd); }

    // The next datagram (the wait only guards against a truly stuck test).
    Bytes Receive() const { return Take(60000); }
    // The datagram already waiting, or nothing: a send over loopback has
    // queued its datagram at the receiver by the time sendto returns, so
    // "nothing was sent" needs no waiting.
    Bytes Waiting() const { return Take(0); }
    void SendTo(int toPort, const Bytes& bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(toPort));
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    Bytes Take(int millis) const
    {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, millis) != 1) return {};
        Bytes out(65536);
        const long n = recv(fd, out.data(), out.size(), 0);
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }
};

// Waits until the socket has bytes to read (the limit only guards against a
// truly stuck test).
bool WaitReadable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 60000) == 1;
}

double MapNumber(const CDSMap* map, const char* key)
{
    RValue k;
    RValue_InitString(&k, key);
    const DSMapEntry* entry = map->Find(&k);
    RValue_Free(&k);
    return entry ? entry->value.real : -1;
}

std::string MapText(const CDSMap* map, const char* key)
{
    RValue k;
    RValue_InitString(&k, key);
    const DSMapEntry* entry = map->Find(&k);
    RValue_Free(&k);
    return entry && RValue_GetKind(&entry->value) == RV_STRING ? entry->value.str->text : "";
}

struct Posted {
    int type;
    int size;
    int succeeded;
    std::string ip = "";
    int port = -1;
    int socket = -1;
};

// The networking events waiting in the request list, which is emptied.
std::vector<Posted> TakePosted()
{
    std::vector<Posted> out;
    AsyncRequest_LockList();
    for (AsyncRequest* r = AsyncRequest_Head(); r; r = r->m_next) {
        int32_t map = -1;
        r->m_completion(r, r->m_userData, &map);
        if (const CDSMap* payload = DSMap_Get(map)) {
            const int type = int(MapNumber(payload, "type"));
            // A data event names its socket by "id", the others by "socket".
            out.push_back({type, int(MapNumber(payload, "size")), int(MapNumber(payload, "succeeded")),
                           MapText(payload, "ip"), int(MapNumber(payload, "port")),
                           int(MapNumber(payload, type == 3 ? "id" : "socket"))});
        }
    }
    AsyncRequest_UnlockList();
    AsyncRequest_ResetList();
    return out;
}

class SocketLayer : public NetFixture {
protected:
    // A UDP socket in the table, bound to a free port.
    CSocket& Udp(bool reliable, int* port = nullptr)
    {
        const int32_t id = Network_AllocSlot();
        auto* socket = new CSocket(kSocketUdp);
        socket->id = id;
        socket->reliable = reliable;
        socket->receive.resize(kScriptReceiveSize);
        Network_Slot(id)->socket = socket;
        socket->Open();
        TestPeer probe(SOCK_DGRAM);
        const int free = probe.port;
        close(probe.fd);
        probe.fd = -1;
        socket->Bind(free);
        if (port) *port = free;
        return *socket;
    }
};

TEST_F(SocketLayer, ReliableDataIsResentEveryThreeSecondsUntilAcknowledged)
{
    TestPeer silent(SOCK_DGRAM);
    CSocket& sender = Udp(true);
    const uint8_t payload[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(10, Network_SendUdp(sender.id, "127.0.0.1", silent.port, payload, 10, true));
    const Bytes first = silent.Receive();
    ASSERT_EQ(22u, first.size());
    EXPECT_EQ(1, first[4]);

    AdvanceMillis(2900);
    ReliableUdp_RunTimers(Timing_Time());
    EXPECT_TRUE(silent.Waiting().empty());
    AdvanceMillis(200);
    ReliableUdp_RunTimers(Timing_Time());
    EXPECT_EQ(first, silent.Receive());
    AdvanceMillis(3100);
    ReliableUdp_RunTimers(Timing_Time());
    EXPECT_EQ(first, silent.Receive());

    // The acknowledgement settles it: no more resends.
    const uint32_t id = Packet_ReadWord(first.data() + 8);
    int senderPort = 0;
    {
        sockaddr_in6 local{};
        socklen_t length = sizeof local;
        getsockname(sender.fd, reinterpret_cast<sockaddr*>(&local), &length);
        senderPort = ntohs(local.sin6_port);
    }
    std::string ids(4, '\0');
    Packet_WriteWord(reinterpret_cast<uint8_t*>(ids.data()), id);
    silent.SendTo(senderPort, Reliable(kReliableAck, 999, ids));
    ASSERT_TRUE(WaitReadable(sender.fd));
    Socket_ProcessDatagram(sender);
    EXPECT_EQ(0u, ReliableUdp_PendingCount());  // the peer's ack is acknowledged only after a second
    AdvanceMillis(3100);
    ReliableUdp_RunTimers(Timing_Time());
    // Only the acknowledgement of the peer's ack goes out now, never the data again.
    const Bytes next = silent.Waiting();
    EXPECT_TRUE(next.empty() || next[4] == kReliableAck);
    EXPECT_TRUE(TakePosted().empty());
}

TEST_F(SocketLayer, ReceiverDeliversOnceDropsDamageAndAcknowledgesAfterASecond)
{
    int port = 0;
    CSocket& receiver = Udp(true, &port);
    TestPeer peer(SOCK_DGRAM);
    const Bytes datagram = Reliable(kReliableData, 77, "hello");
    Bytes damaged = Reliable(kReliableData, 78, "world");
    damaged[14] ^= 0x20;
    CaptureFd out;
    for (const Bytes& d : {datagram, datagram, damaged}) {
        peer.SendTo(port, d);
        ASSERT_TRUE(WaitReadable(receiver.fd));
        Socket_ProcessDatagram(receiver);
    }
    const std::string log = out.Finish();
    EXPECT_NE(std::string::npos, log.find("Already received packet 77 from 127.0.0.1:" + std::to_string(peer.port)))
        << log;
    EXPECT_NE(std::string::npos,
              log.find("RELY: crc on incoming packet from 127.0.0.1:" + std::to_string(peer.port) +
                       " does not match, discarding!"))
        << log;
    const std::vector<Posted> posted = TakePosted();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(3, posted[0].type);
    EXPECT_EQ(5, posted[0].size);

    AdvanceMillis(900);
    ReliableUdp_RunTimers(Timing_Time());
    EXPECT_TRUE(peer.Waiting().empty());
    AdvanceMillis(200);
    ReliableUdp_RunTimers(Timing_Time());
    const Bytes ack = peer.Receive();
    ASSERT_EQ(16u, ack.size());
    EXPECT_EQ(kReliableAck, ack[4]);
    EXPECT_EQ(77u, Packet_ReadWord(ack.data() + 12));
}

TEST_F(SocketLayer, ShortReliableDatagramsAreDropped)
{
    int port = 0;
    CSocket& receiver = Udp(true, &port);
    TestPeer peer(SOCK_DGRAM);
    Bytes tiny = Reliable(kReliableData, 5, "");
    tiny.resize(9);
    ReliableUdp_Seal(tiny.data(), tiny.size());
    peer.SendTo(port, tiny);
    ASSERT_TRUE(WaitReadable(receiver.fd));
    Socket_ProcessDatagram(receiver);
    EXPECT_TRUE(TakePosted().empty());
}

TEST_F(SocketLayer, SilentServerMakesTheHandshakeTimeOutOnTheClock)
{
    TestPeer server(SOCK_STREAM);
    g_NetworkSettings.connectTimeoutMillis = 1000;
    g_NetworkSettings.asyncConnect = true;
    const int32_t id = Network_AllocSlot();
    auto* client = new CSocket(kSocketTcp);
    client->id = id;
    Network_Slot(id)->socket = client;
    ASSERT_EQ(0, Socket_ConnectWrap(*client, "127.0.0.1", server.port, true));
    const int accepted = accept(server.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(os::ConnectWait::Writable, os::Socket_WaitConnect(client->fd, 5000));
    Socket_CheckTimeouts(*client, Timing_Time());  // connected: the handshake starts
    Socket_CheckTimeouts(*client, Timing_Time());  // step 1 waits for the greeting
    const int64_t start = Timing_Time();
    AdvanceMillis(1000);
    Socket_CheckTimeouts(*client, Timing_Time());
    EXPECT_TRUE(TakePosted().empty());
    AdvanceMillis(1);
    CaptureFd out;
    Socket_CheckTimeouts(*client, Timing_Time());
    const std::string log = out.Finish();
    char expected[128];
    snprintf(expected, sizeof expected, "Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).", id,
             (long long)start, (long long)Timing_Time());
    EXPECT_NE(std::string::npos, log.find(expected)) << log;
    const std::vector<Posted> posted = TakePosted();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(4, posted[0].type);
    EXPECT_EQ(0, posted[0].succeeded);
    close(accepted);
}

Bytes Framed(const std::string& payload)
{
    Bytes out(kPacketHeaderSize);
    Packet_WriteHeader(out.data(), uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Data events posted inside a batch (as the frame's networking step posts
// them; the step itself also watches the interfaces, which the multicast
// test wants untouched) go to the list when it ends: each keeps the
// sender's address though the socket's own changed before the post, and
// the events stay in the order they came.
TEST_F(SocketLayer, BatchedDataEventsKeepTheirSendersAndOrder)
{
    int port = 0;
    CSocket& socket = Udp(false, &port);
    TestPeer first(SOCK_DGRAM), second(SOCK_DGRAM, "127.0.0.2");
    first.SendTo(port, Framed("one"));
    second.SendTo(port, Framed("two"));
    first.SendTo(port, Framed("three"));
    {
        NetworkEventBatch batch;
        Socket_ProcessDatagram(socket);
    }
    const std::vector<Posted> posted = TakePosted();
    ASSERT_EQ(3u, posted.size());
    const std::pair<int, const TestPeer*> expected[] = {{3, &first}, {3, &second}, {5, &first}};
    for (size_t i = 0; i < posted.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(3, posted[i].type);
        EXPECT_EQ(expected[i].first, posted[i].size);
        EXPECT_EQ(i == 1 ? "127.0.0.2" : "127.0.0.1", posted[i].ip);
        EXPECT_EQ(expected[i].second->port, posted[i].port);
        EXPECT_EQ(socket.id, posted[i].socket);
    }
}

// Two clients of a server: one sends while the other leaves, both within
// one pass of the server in a batch. The data comes first, as it was read
// first, though the disconnection is posted at once and the data when the
// batch ends.
TEST_F(SocketLayer, BatchedDataComesBeforeADisconnectionAfterIt)
{
    const int32_t id = Network_AllocSlot();
    auto* server = new CSocketServer(true);
    Network_Slot(id)->server = server;
    TestPeer probe(SOCK_STREAM);
    const int port = probe.port;
    close(probe.fd);
    probe.fd = -1;
    ASSERT_GE(server->Start(kSocketTcp, port, kServerClientLimit), 0);
    server->id = id;
    Network_Slot(id)->listener = server->Listener();
    int peers[2];
    for (int& peer : peers) {
        peer = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(port));
        ASSERT_EQ(0, connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to));
    }
    std::vector<Posted> connected;
    for (int pass = 0; pass < 100000 && connected.size() < 2; ++pass) {
        server->Process();
        for (const Posted& p : TakePosted()) connected.push_back(p);
    }
    ASSERT_EQ(2u, connected.size());
    send(peers[0], "abc", 3, 0);
    close(peers[1]);
    {
        NetworkEventBatch batch;
        server->Process();
    }
    const std::vector<Posted> posted = TakePosted();
    close(peers[0]);
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ(3, posted[0].type);
    EXPECT_EQ(3, posted[0].size);
    EXPECT_EQ(2, posted[1].type);
    // The data is the sender's, the disconnection the other client's.
    EXPECT_TRUE(posted[0].socket == connected[0].socket || posted[0].socket == connected[1].socket);
    EXPECT_TRUE(posted[1].socket == connected[0].socket || posted[1].socket == connected[1].socket);
    EXPECT_NE(posted[0].socket, posted[1].socket);
}

// Waits (real time, generous) until the watcher has reported the change
// that leaves `count` interfaces (the kernel may report others first, such
// as addresses it adds after a link came up) and returns them.
std::vector<unsigned> InterfacesOnceThereAre(size_t count)
{
    for (int i = 0; i < 6000; ++i) {
        if (Network_RefreshInterfaces() && Network_Interfaces().size() == count) break;
        usleep(10000);
    }
    return Network_Interfaces();
}

// In a private network with a veth pair: the socket joins the all-nodes
// group once per link-local interface, leaves it on a link that goes down
// and joins again when it comes back.
TEST_F(SocketLayer, MulticastMembershipFollowsTheLinks)
{
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        if (system("ip link set lo up && ip link add v0 type veth peer name v1 && "
                   "ip -6 addr add fe80::a/64 dev v0 nodad && ip -6 addr add fe80::b/64 dev v1 nodad && "
                   "ip link set v0 up && ip link set v1 up") != 0)
            _exit(78);
        Network_WatchInterfaces();
        Network_RefreshInterfaces();
        const std::vector<unsigned> both = Network_Interfaces();
        CSocket& socket = Udp(false);
        socket.SetMulticast(true, both);
        EXPECT_EQ(2u, both.size());
        EXPECT_EQ(std::set<unsigned>(both.begin(), both.end()), socket.joined);
        if (system("ip link set v1 down") != 0) _exit(78);
        socket.UpdateMulticastGroups(InterfacesOnceThereAre(1));
        EXPECT_EQ(1u, socket.joined.size());
        if (system("ip link set v1 up") != 0) _exit(78);
        socket.UpdateMulticastGroups(InterfacesOnceThereAre(2));
        EXPECT_EQ(std::set<unsigned>(both.begin(), both.end()), socket.joined);
        _exit(HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (code == 77 || code == 78) GTEST_SKIP() << "no private network namespace with a veth pair here";
    EXPECT_EQ(0, code);
}

// The walks of the socket table end past the last entry in use: freeing
// the highest ones brings the end back, freeing one below them does not.
TEST(SocketTableEnd, FollowsTheHighestEntryInUse)
{
    Network_ClearSlots();
    const int32_t ids[] = {Network_AllocSlot(), Network_AllocSlot(), Network_AllocSlot(), Network_AllocSlot()};
    EXPECT_EQ(4, Network_SlotsEnd());
    Network_EmptySlot(*Network_Slot(ids[1]));
    EXPECT_EQ(4, Network_SlotsEnd());
    Network_EmptySlot(*Network_Slot(ids[3]));
    EXPECT_EQ(3, Network_SlotsEnd());
    Network_EmptySlot(*Network_Slot(ids[2]));
    EXPECT_EQ(1, Network_SlotsEnd());
    EXPECT_EQ(1, Network_AllocSlot());
    EXPECT_EQ(2, Network_SlotsEnd());
    Network_ClearSlots();
}

}  // namespace

}  // namespace socket_layer_test
