// Framed packets of 64 and 1,400 bytes over loopback TCP and UDP, delivered
// with their event maps by the frame's networking step and dispatched (maps
// and buffers freed) by its asynchronous step, beside a plain loop that
// polls, receives and walks the same headers; the packet reader alone over
// a read of many packets; and the frame of a server with 1,000 peers, quiet
// and with one of them flooding. The summary at the end gives the ratios
// beside their goals, medians of three runs, with the allocations a packet.
#include "CountAllocations.h"

#include "ds/DSCore.h"
#include "net/Handshake.h"
#include "net/NetSocket.h"
#include "net/NetworkUpdate.h"
#include "net/PacketFraming.h"
#include "net/SendQueue.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"
#include "world/AsyncDispatch.h"
#include "world/AsyncRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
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

// The events waiting in the asynchronous request list.
int Waiting()
{
    int waiting = 0;
    AsyncRequest_LockList();
    for (AsyncRequest* r = AsyncRequest_Head(); r; r = r->m_next) ++waiting;
    AsyncRequest_UnlockList();
    return waiting;
}

// Runs the frame's networking step until `count` events wait, then its
// asynchronous step, which dispatches them and frees their maps and buffers
// as a game's frame does.
void DeliverAll(int count)
{
    while (Waiting() < count) Network_Update();
    Async_DispatchAll();
}

// The payload hooks the program fills: maps and buffers of dispatched
// events are freed.
void InstallPayloads()
{
    static const bool installed = (DS_InstallEventVariables(), true);
    (void)installed;
}

void CountAllocationsPerItem(benchmark::State& state, int64_t before, int64_t items)
{
    state.counters["allocs/packet"] = double(g_allocations.load() - before) / double(items);
}

void BM_TcpFramedThroughUpdate(benchmark::State& state)
{
    InstallPayloads();
    TcpPair pair;
    const std::vector<uint8_t> run = FramedRun(size_t(state.range(0)), kBatch);
    DeliverAll(0);
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        send(pair.peer, run.data(), run.size(), 0);
        DeliverAll(kBatch);
    }
    CountAllocationsPerItem(state, before, state.iterations() * kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TcpFramedThroughUpdate)->Arg(64)->Arg(1400)->Repetitions(3);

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
BENCHMARK(BM_TcpFramedPlainLoop)->Arg(64)->Arg(1400)->Repetitions(3);

void BM_UdpFramedThroughUpdate(benchmark::State& state)
{
    InstallPayloads();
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
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            sendto(peer, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        DeliverAll(kBatch);
    }
    CountAllocationsPerItem(state, before, state.iterations() * kBatch);
    close(peer);
    Network_Shutdown();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_UdpFramedThroughUpdate)->Arg(64)->Arg(1400);

// A framed server with 1,000 peers past their handshake, each sending one
// small packet a frame (sent outside the timing); one frame is the
// networking step and the dispatch of its events. Arg 1: one more peer
// floods the server with small packets from a thread of its own the whole
// time; the read budget keeps that frame near the one without the flood.
// Arg 2: 0 leaves the thousand idle, so that the flood's events are all
// the frame has to do.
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
        Async_DispatchAll();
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
    InstallPayloads();
    CrowdedServer crowd;
    const bool busy = state.range(1) != 0;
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
        if (busy) {
            state.PauseTiming();
            for (size_t i = 1; i < crowd.peers.size(); ++i)
                send(crowd.peers[i], packet.data(), packet.size(), MSG_NOSIGNAL);
            state.ResumeTiming();
        }
        Network_Update();
        events += size_t(Waiting());
        Async_DispatchAll();
    }
    stop = true;
    shutdown(crowd.peers[0], SHUT_RDWR);
    if (flood.joinable()) flood.join();
    state.counters["events/frame"] = double(events) / double(state.iterations());
}
BENCHMARK(BM_ServerFrameWith1000Peers)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);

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

struct IdleHolder : SendQueueHolder {
    void EndForRoom() override { charge.Set(0); }
    SendQueueCharge charge;
};

// A send from one of arg(0) connections that all hold bytes near the total:
// its queue grows and shrinks, and a send past the total looks for the one
// holding the most.
void BM_SendLedgerAmongManyHolders(benchmark::State& state)
{
    const auto count = size_t(state.range(0));
    std::vector<IdleHolder> holders(count);
    const size_t share = kMaxSendQueueTotal / count - 1;
    for (IdleHolder& h : holders) {
        h.charge.SetHolder(&h);
        h.charge.Set(share);
    }
    size_t i = 0;
    for (auto _ : state) {
        SendQueueCharge& c = holders[i++ % count].charge;
        c.Set(share - 1);
        benchmark::DoNotOptimize(c.MakeRoom(2 * count + 2, kMaxSendQueue));
        c.Set(share);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendLedgerAmongManyHolders)->Arg(16)->Arg(1024)->Arg(16384);

// Keeps the medians of the repeated runs for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name != "median" || run.error_occurred) continue;
            Median& m = medians[run.run_name.function_name + "/" + run.run_name.args];
            m.time = run.GetAdjustedRealTime();
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) m.rate = rate->second;
            const auto allocs = run.counters.find("allocs/packet");
            if (allocs != run.counters.end()) m.allocations = allocs->second;
        }
    }
    struct Median {
        double time = 0, rate = 0, allocations = -1;
    };
    std::map<std::string, Median> medians;
};

void PrintRatio(const MedianReporter& r, const char* size)
{
    const auto update = r.medians.find(std::string("BM_TcpFramedThroughUpdate/") + size);
    const auto plain = r.medians.find(std::string("BM_TcpFramedPlainLoop/") + size);
    if (update == r.medians.end() || plain == r.medians.end() || plain->second.rate <= 0) return;
    std::printf("TCP %5s-byte packets through the frame: %8.0f k/s, plain loop %8.0f k/s, ratio %.2fx "
                "(goal >= 0.5x); %.2f allocations a packet (goal <= 1)\n",
                size, update->second.rate / 1e3, plain->second.rate / 1e3, update->second.rate / plain->second.rate,
                update->second.allocations);
}

void PrintFlood(const MedianReporter& r, const char* peers, const char* quietName, const char* floodName)
{
    const auto quiet = r.medians.find(quietName);
    const auto flood = r.medians.find(floodName);
    if (quiet == r.medians.end() || flood == r.medians.end() || quiet->second.time <= 0) return;
    std::printf("Server frame, 1,000 %s peers: %.0f us quiet, %.0f us with one flooding, ratio %.2fx (goal <= 1.5x)\n",
                peers, quiet->second.time, flood->second.time, flood->second.time / quiet->second.time);
}

void PrintMachine()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("Medians of three runs on %d of %u cores, load average %.2f %.2f %.2f\n", CPU_COUNT(&cores),
                std::thread::hardware_concurrency(), load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv)
{
    // The repetitions of the floors and of the paths measured against them
    // take turns, so that a change in the machine's load falls on both.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    argc = int(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintMachine();
    PrintRatio(reporter, "64");
    PrintRatio(reporter, "1400");
    PrintFlood(reporter, "busy", "BM_ServerFrameWith1000Peers/0/1", "BM_ServerFrameWith1000Peers/1/1");
    PrintFlood(reporter, "idle", "BM_ServerFrameWith1000Peers/0/0", "BM_ServerFrameWith1000Peers/1/0");
    benchmark::Shutdown();
    return 0;
}
