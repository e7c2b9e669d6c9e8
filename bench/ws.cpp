// WebSockets: echo round trips of 64 bytes and 64 KB to a node-ws echo
// server (tests/support/wsnode.js), ravlin's client beside a node-ws client
// of the same server; and the frame codec's encode and decode beside a
// plain byte-at-a-time masking loop.
#include "net/WebSocketClient.h"
#include "net/WebSocketFrames.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kNodeTrips = 2000;

// The echo server, for the whole program.
struct EchoServer {
    // Forks node with its standard output tied to a pipe, then blocks in fscanf until the child
    // prints its port line, so the port is known when construction ends. It stays 0 if the text
    // doesn't match.
    EchoServer()
    {
        int out[2];
        if (::pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            setenv("NODE_PATH", "/usr/share/nodejs", 1);
            execlp("node", "node", RAVLIN_SOURCE_DIR "/tests/support/wsnode.js", "serve", nullptr);
            // Reached only if execlp fails. _exit ends the forked copy without running the exit
            // handlers it shares with the parent.
            _exit(127);
        }
        // While the parent held this write end open, a child that died early would never give end
        // of file, and the read below would hang.
        close(out[1]);
        pipe = fdopen(out[0], "r");
        if (pipe && fscanf(pipe, "port %d", &port) != 1) port = 0;
    }
    ~EchoServer()
    {
        // pid is -1 if the pipe or fork failed, and kill(-1) would signal every process the user
        // may signal. SIGTERM comes before waitpid, which would otherwise wait on a running
        // server.
        if (pid > 0) kill(pid, SIGTERM);
        if (pipe) fclose(pipe);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
    FILE* pipe = nullptr;
    int port = 0;
};

EchoServer& Server()
{
    // Started on first use, so a run filtered to the codec benchmarks launches no node.
    static EchoServer server;
    return server;
}

void BM_RavlinClientEcho(benchmark::State& state)
{
    WebSocketUrl url;
    url.host = "127.0.0.1";
    url.port = Server().port;
    auto client = WebSocketClient_Create(0, url, nullptr);
    if (client->WaitForConnection(5000) != kWsConnected) return state.SkipWithError("no echo server");
    const std::vector<uint8_t> payload(size_t(state.range(0)), 'a');
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    bool text = false;
    for (auto _ : state) {
        // One message is in flight at a time, so an iteration is one full round trip; connecting
        // happened before the loop and isn't timed.
        client->Send(payload.data(), payload.size(), false);
        while (!client->Receive(&bytes, &count, &text)) {
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The timed span includes node's start-up, so the figure to compare is the trips_per_s counter,
// taken from the child's own output. It stays 0 if no line matches.
void BM_NodeClientEcho(benchmark::State& state)
{
    const std::string command = "NODE_PATH=/usr/share/nodejs node " RAVLIN_SOURCE_DIR "/tests/support/wsnode.js bench " +
                                std::to_string(Server().port) + " " + std::to_string(state.range(0)) + " " +
                                std::to_string(kNodeTrips);
    double trips = 0;
    for (auto _ : state) {
        FILE* run = popen(command.c_str(), "r");
        char line[128];
        while (run && fgets(line, sizeof line, run)) sscanf(line, "trips %lf", &trips);
        if (run) pclose(run);
    }
    state.counters["trips_per_s"] = trips;
}

const uint8_t kKey[4] = {0x12, 0x34, 0x56, 0x78};

void BM_FrameEncode(benchmark::State& state)
{
    const std::vector<uint8_t> payload(65536, 'e');
    std::vector<uint8_t> out;
    // clear() keeps this capacity, so the loop doesn't measure reallocation: 65536 payload bytes
    // and a 14-byte masked header make 65550.
    out.reserve(70000);
    for (auto _ : state) {
        out.clear();
        WebSocket_AppendFrame(out, kWsBinary, payload.data(), payload.size(), kKey);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}

void BM_FrameDecode(benchmark::State& state)
{
    const std::vector<uint8_t> payload(65536, 'd');
    std::vector<uint8_t> frame;
    WebSocket_AppendFrame(frame, kWsBinary, payload.data(), payload.size(), kKey);
    WebSocketFrameReader reader;
    for (auto _ : state) {
        // Both pointers are set afresh so that each pass starts at the frame's first byte.
        uint8_t* begin = frame.data();
        uint8_t* end = begin + frame.size();
        const WsFrameResult r = WebSocket_NextFrame(reader, begin, end);
        benchmark::DoNotOptimize(r.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}

void BM_PlainMaskLoop(benchmark::State& state)
{
    std::vector<uint8_t> bytes(65536, 'p');
    for (auto _ : state) {
        // i & 3 cycles through the four key bytes: byte 5 uses kKey[1], turning 0x70 into 0x44,
        // and the next pass turns it back.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= kKey[i & 3];
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}

// Wall time, because much of a round trip is spent in the server's process.
BENCHMARK(BM_RavlinClientEcho)->Arg(64)->Arg(65536)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_NodeClientEcho)->Arg(64)->Arg(65536)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FrameEncode);
BENCHMARK(BM_FrameDecode);
BENCHMARK(BM_PlainMaskLoop);

}  // namespace

BENCHMARK_MAIN();
