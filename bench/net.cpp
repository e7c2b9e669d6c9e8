// Framed packets of 64 and 1,400 bytes over loopback TCP and UDP, delivered
// with their event maps by the frame's networking step, beside a plain loop
// that polls, receives and walks the same headers; the packet reader alone
// over a read of many packets; and the frame of a server with 1,000 peers,
// quiet and with one of them flooding.
#include "net/Handshake.h"
#include "net/NetSocket.h"
#include "net/NetworkUpdate.h"
#include "net/PacketFraming.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"
#include "world/AsyncRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 32;

std::vector<uint8_t> FramedRun(size_t payload, int count)
{
    std::vector<uint8_t> run;
    for (int i = 0; i < count; ++i) {
        const size_t at = run.size();
        run.resize(at + kPacketHeaderSize + payload, uint8_t(i));
        Packet_WriteHeader(run.data() + at, uint32_t(payload));
    }
    return run;
}

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    return a;
}

int PortOf(int fd)
{
    sockaddr_in6 a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin6_port);
}

// A framed TCP socket of the table connected to a plain peer socket.
struct TcpPair {
    int peer = -1;
    CSocket* socket = nullptr;

    TcpPair()
    {
        const int listener = PlainSocket(SOCK_STREAM);
        listen(listener, 1);
        const int32_t id = Network_AllocSlot();
        socket = new CSocket(kSocketTcp);
        socket->id = id;
        socket->receive.resize(kScriptReceiveSize);
        Network_Slot(id)->socket = socket;
        socket->Connect("127.0.0.1", PortOf(listener), false, 5000);
        peer = accept(listener, nullptr, nullptr);
        close(listener);
    }
    ~TcpPair()
    {
        Network_Shutdown();
        close(peer);
    }
    static int PlainSocket(int type)
    {
        const int fd = ::socket(AF_INET, type, 0);
        const sockaddr_in a = Loopback(0);
        bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        return fd;
    }
};

// Runs the frame's step until `count` events wait, then drops them.
void DeliverAll(int count)
{
    int waiting = 0;
    while (waiting < count) {
        Network_Update();
        waiting = 0;
        AsyncRequest_LockList();
        for (AsyncRequest* r = AsyncRequest_Head(); r; r = r->m_next) ++waiting;
        AsyncRequest_UnlockList();
    }
    AsyncRequest_ResetList();
}

void BM_TcpFramedThroughUpdate(benchmark::State& state)
{
    TcpPair pair;
    const std::vector<uint8_t> run = FramedRun(size_t(state.range(0)), kBatch);
    for (auto _ : state) {
        send(pair.peer, run.data(), run.size(), 0);
        DeliverAll(kBatch);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TcpFramedThroughUpdate)->Arg(64)->Arg(1400);

// The plain loop: poll, receive what is pending, walk the headers.
void BM_TcpFramedPlainLoop(benchmark::State& state)
{
    TcpPair pair;
    const std::vector<uint8_t> run = FramedRun(size_t(state.range(0)), kBatch);
    std::vector<uint8_t> buffer(1 << 20);
    for (auto _ : state) {
        send(pair.peer, run.data(), run.size(), 0);
        size_t have = 0;
        int packets = 0;
        while (packets < kBatch) {
            pollfd entry{pair.socket->fd, POLLIN, 0};
            poll(&entry, 1, 0);
            const long n = recv(pair.socket->fd, buffer.data() + have, buffer.size() - have, MSG_DONTWAIT);
            if (n > 0) have += size_t(n);
            size_t at = 0;
            packets = 0;
            while (have - at >= kPacketHeaderSize && Packet_ReadWord(buffer.data() + at) == kPacketMagic) {
                const size_t size = kPacketHeaderSize + Packet_ReadWord(buffer.data() + at + 8);
                if (have - at < size) break;
                at += size;
                ++packets;
            }
        }
        benchmark::DoNotOptimize(packets);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TcpFramedPlainLoop)->Arg(64)->Arg(1400);

void BM_UdpFramedThroughUpdate(benchmark::State& state)
{
    const int32_t id = Network_AllocSlot();
    auto* socket = new CSocket(kSocketUdp);
    socket->id = id;
    socket->receive.resize(kScriptReceiveSize);
    Network_Slot(id)->socket = socket;
    socket->Open();
    socket->Bind(0);
    const int peer = TcpPair::PlainSocket(SOCK_DGRAM);
    const sockaddr_in to = Loopback(PortOf(socket->fd));
    const std::vector<uint8_t> datagram = FramedRun(size_t(state.range(0)), 1);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            sendto(peer, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        DeliverAll(kBatch);
    }
    close(peer);
    Network_Shutdown();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_UdpFramedThroughUpdate)->Arg(64)->Arg(1400);

// A framed server with 1,000 peers past their handshake, each sending one
// small packet a frame (sent outside the timing); one frame is the
// networking step and the dropping of its events. Arg 1: one more peer
// floods the server with small packets from a thread of its own the whole
// time; the read budget keeps that frame near the one without the flood.
struct CrowdedServer {
    static constexpr int kPeers = 1001;  // the flooding one and a thousand others
    CSocketServer* server = nullptr;
    std::vector<int> peers;

    CrowdedServer()
    {
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        const int32_t id = Network_AllocSlot();
        server = new CSocketServer(false);
        Network_Slot(id)->server = server;
        const int probe = TcpPair::PlainSocket(SOCK_STREAM);
        const int port = PortOf(probe);
        close(probe);
        server->Start(kSocketTcp, port, kServerClientLimit);
        server->id = id;
        Network_Slot(id)->listener = server->Listener();
        for (int i = 0; i < kPeers; ++i) peers.push_back(Join(port));
        AsyncRequest_ResetList();
    }
    ~CrowdedServer()
    {
        Network_Shutdown();
        for (int fd : peers) close(fd);
        AsyncRequest_ResetList();
    }
    int Join(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in to = Loopback(port);
        connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        uint8_t greeting[kGreetingSize];
        for (size_t got = 0; got < sizeof greeting;) {
            Network_Update();
            const long n = recv(fd, greeting + got, sizeof greeting - got, MSG_DONTWAIT);
            if (n > 0) got += size_t(n);
        }
        uint8_t answer[kAnswerSize];
        Handshake_WriteAnswer(answer);
        send(fd, answer, sizeof answer, 0);
        uint8_t confirmation[kConfirmationSize];
        for (size_t got = 0; got < sizeof confirmation;) {
            Network_Update();
            const long n = recv(fd, confirmation + got, sizeof confirmation - got, MSG_DONTWAIT);
            if (n > 0) got += size_t(n);
        }
        return fd;
    }
};

void BM_ServerFrameWith1000Peers(benchmark::State& state)
{
    CrowdedServer crowd;
    std::atomic<bool> stop{false};
    std::thread flood;
    if (state.range(0)) {
        flood = std::thread([&] {
            const std::vector<uint8_t> run = FramedRun(16, 4096);
            while (!stop) send(crowd.peers[0], run.data(), run.size(), MSG_NOSIGNAL);
        });
    }
    size_t events = 0;
    const std::vector<uint8_t> packet = FramedRun(16, 1);
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 1; i < crowd.peers.size(); ++i) send(crowd.peers[i], packet.data(), packet.size(), MSG_NOSIGNAL);
        state.ResumeTiming();
        Network_Update();
        AsyncRequest_LockList();
        for (AsyncRequest* r = AsyncRequest_Head(); r; r = r->m_next) ++events;
        AsyncRequest_UnlockList();
        AsyncRequest_ResetList();
    }
    stop = true;
    shutdown(crowd.peers[0], SHUT_RDWR);
    if (flood.joinable()) flood.join();
    state.counters["events/frame"] = double(events) / double(state.iterations());
}
BENCHMARK(BM_ServerFrameWith1000Peers)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reader alone: every packet of one read of 1,024.
void BM_UnpackVXS(benchmark::State& state)
{
    const std::vector<uint8_t> run = FramedRun(size_t(state.range(0)), 1024);
    PacketReader reader;
    for (auto _ : state) {
        const uint8_t* begin = run.data();
        const uint8_t* end = begin + run.size();
        const uint8_t* packet = nullptr;
        size_t length = 0, total = 0;
        while (UnpackVXS(reader, begin, end, packet, length)) total += length;
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_UnpackVXS)->Arg(64)->Arg(1400);

// The plain header walk over the same read.
void BM_PlainHeaderWalk(benchmark::State& state)
{
    const std::vector<uint8_t> run = FramedRun(size_t(state.range(0)), 1024);
    for (auto _ : state) {
        size_t at = 0, total = 0;
        while (run.size() - at >= kPacketHeaderSize && Packet_ReadWord(run.data() + at) == kPacketMagic) {
            const size_t size = Packet_ReadWord(run.data() + at + 8);
            total += size;
            at += kPacketHeaderSize + size;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_PlainHeaderWalk)->Arg(64)->Arg(1400);

}  // namespace

BENCHMARK_MAIN();
