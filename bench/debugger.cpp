// What the debugger link costs: a script loop of built-in calls with the
// link installed and its server listening but idle, beside the same loop
// with no link (run each in its own process with --benchmark_filter: in
// one process the second loop meets the heap the first one left); and
// command 16 reading a 64 MB buffer block by block into one reply sent
// over loopback, beside a plain loopback send of as many bytes.
#include "debug/DebugCommands.h"
#include "debug/DebugLink.h"
#include "debug/Debugger.h"
#include "ds/BufferTable.h"
#include "ds/Buffer.h"
#include "harness/VMHarness.h"
#include "net/SocketServer.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/InterpreterDebug.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kBufferBytes = 64ll << 20;
constexpr int32_t kBlock = 1024;

void F_Noop(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) { result = args[0]; }

constexpr const char* kCalls =
    "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
    "top: push.l.v $i$\npush.i 1000000\nconv.i.v\nset.v.v {lt}\nbf done\n"
    "push.l.v $i$\ncall.i bench_noop {argc=1}\npopz.v\n"
    "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\n"
    "b top\n"
    "done: push.l.v $i$\nret.v\n";

VMHarness& Harness()
{
    static VMHarness* vm = [] {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        Function_Add("bench_noop", F_Noop, 1);
        return new VMHarness();
    }();
    return *vm;
}

void RunCalls(benchmark::State& state)
{
    CCodeObject* code = Harness().Compile("calls", kCalls);
    for (auto _ : state) benchmark::DoNotOptimize(Harness().RunCode(code).ok);
    state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_BuiltinCallsWithoutLink(benchmark::State& state)
{
    VM_ResetDebugHooks();
    RunCalls(state);
}
BENCHMARK(BM_BuiltinCallsWithoutLink)->Unit(benchmark::kMillisecond);

void BM_BuiltinCallsWithIdleServer(benchmark::State& state)
{
    Debugger_Install();
    Debug_Link().port = 0;  // any free port
    if (!Debug_Link().server && !DbgServer()) state.SkipWithError("no debug server");
    RunCalls(state);
    VM_ResetDebugHooks();
}
BENCHMARK(BM_BuiltinCallsWithIdleServer)->Unit(benchmark::kMillisecond);

// A reader that drains one end of a loopback pair.
struct Drain {
    int fds[2] = {-1, -1};
    std::thread reader;
    Drain()
    {
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        reader = std::thread([fd = fds[1]] {
            std::vector<char> sink(1 << 20);
            while (read(fd, sink.data(), sink.size()) > 0) {
            }
        });
    }
    ~Drain()
    {
        shutdown(fds[0], SHUT_WR);
        close(fds[0]);
        reader.join();
        close(fds[1]);
    }
    void Send(const uint8_t* bytes, size_t n)
    {
        while (n > 0) {
            const ssize_t sent = write(fds[0], bytes, n);
            if (sent <= 0) return;
            bytes += sent;
            n -= size_t(sent);
        }
    }
};

void BM_BufferBlocksReply(benchmark::State& state)
{
    const int32_t index = Buffer_Create(int32_t(kBufferBytes), 0, 1);
    const uint32_t blocks = uint32_t(kBufferBytes / kBlock);
    std::vector<uint8_t> request(16 + 4 + 8 * size_t(blocks));
    const uint32_t head[5] = {0xBE11C0DEu, 44u, uint32_t(request.size()), 16u, blocks};
    std::memcpy(request.data(), head, sizeof head);
    for (uint32_t b = 0; b < blocks; ++b) {
        const int32_t entry[2] = {index, int32_t(b)};
        std::memcpy(request.data() + 20 + 8 * size_t(b), entry, 8);
    }
    Drain drain;
    DebugReply reply;
    for (auto _ : state) {
        reply.Clear();
        Debug_HandleRequest(request.data(), request.size(), reply);
        drain.Send(reply.Bytes().data(), reply.Size());
    }
    state.SetBytesProcessed(state.iterations() * kBufferBytes);
    Buffer_FreeSlot(index);
}
BENCHMARK(BM_BufferBlocksReply)->Unit(benchmark::kMillisecond);

void BM_PlainLoopbackSend(benchmark::State& state)
{
    std::vector<uint8_t> bytes(size_t(kBufferBytes), 1);
    Drain drain;
    for (auto _ : state) drain.Send(bytes.data(), bytes.size());
    state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_PlainLoopbackSend)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
