// HTTP transfers against a local server (tests/support/httpd.py, files on
// tmpfs) beside the command-line client fetching the same: one 100 MB body
// into a request, and 1,000 bodies of 1 KB with eight in flight.
#include "net/HttpRequest.h"
#include "net/HttpThreads.h"
#include "world/AsyncDispatch.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Times batches of GETs through the project's asynchronous requests, and the same downloads
// through curl processes. The benchmarks share one server object, built on first use: it writes
// the files, launches the server process, reads its port and installs the request hooks, so it has
// to be reached before the first request starts. Fetch then drives the dispatcher on its own
// thread until the callback has counted each request as ended.
constexpr int kSmallCount = 1000;

// The server and its files, for the whole program.
struct Server {
    Server()
    {
        root = "/dev/shm/ravlin-bench-http-" + std::to_string(getpid());
        std::system(("mkdir -p " + root).c_str());
        // The temporary stream closes at the end of its statement, so both files are complete on
        // disk before the server starts.
        std::ofstream(root + "/big.bin", std::ios::binary) << std::string(100 << 20, 'b');
        std::ofstream(root + "/small.bin", std::ios::binary) << std::string(1024, 's');
        const std::string command =
            "exec python3 " RAVLIN_SOURCE_DIR "/tests/support/httpd.py --root " + root + " 2>/dev/null";
        pipe = popen(command.c_str(), "r");
        int port = 0;
        // fscanf blocks until the server prints its port, which keeps the first request from going
        // out before the port is known.
        if (pipe && fscanf(pipe, "port %d", &port) == 1) base = "http://127.0.0.1:" + std::to_string(port) + "/file/";
        Async_NetHooks().serviceThreads = HTTP_ServiceThreads;
        HttpRequest_Install();
    }
    ~Server()
    {
        std::system(("pkill -f 'httpd.py --root " + root + "'; rm -rf " + root).c_str());
        // pclose waits for the child to exit, so the kill has to come before it.
        if (pipe) pclose(pipe);
    }
    std::string root;
    std::string base;
    FILE* pipe = nullptr;
};

Server& TheServer()
{
    static Server server;
    return server;
}

// A plain int, not an atomic: callbacks have to run on the thread that polls it in Fetch. Count
// ignores its arguments, so it counts endings, whatever their outcome.
int g_done = 0;
int32_t Count(AsyncRequest*, void*, int32_t*)
{
    ++g_done;
    return 0;
}

// Starts `count` GETs (eight run, the rest wait) and steps frames until all ended.
void Fetch(const std::string& url, int count)
{
    g_done = 0;
    for (int i = 0; i < count; ++i) HTTP_Get(url.c_str(), Count, nullptr, nullptr);
    while (g_done < count) {
        Async_DispatchAll();
        // The pause leaves the processor to the transfers. It also follows the last dispatch, so
        // each batch's time includes at least one pause of 200 microseconds or more.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void BM_RequestOf100MB(benchmark::State& state)
{
    const std::string url = TheServer().base + "big.bin";
    for (auto _ : state) Fetch(url, 1);
    state.SetBytesProcessed(int64_t(state.iterations()) * (100 << 20));
}

void BM_CurlOf100MB(benchmark::State& state)
{
    const std::string command = "curl -s -o /dev/null " + TheServer().base + "big.bin";
    // Each iteration also pays for starting a shell and a curl process.
    for (auto _ : state) std::system(command.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * (100 << 20));
}

void BM_ThousandRequestsOf1KB(benchmark::State& state)
{
    const std::string url = TheServer().base + "small.bin";
    for (auto _ : state) Fetch(url, kSmallCount);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSmallCount);
}

void BM_CurlThousandOf1KB(benchmark::State& state)
{
    const std::string config = TheServer().root + "/urls.txt";
    {
        // The inner scope closes the stream, so the whole list is flushed before curl reads it.
        std::ofstream out(config);
        for (int i = 0; i < kSmallCount; ++i) out << "url = \"" << TheServer().base << "small.bin\"\noutput = \"/dev/null\"\n";
    }
    const std::string command = "curl -s --no-progress-meter --parallel --parallel-max 8 -K " + config;
    for (auto _ : state) std::system(command.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * kSmallCount);
}

// Real time is needed because the work happens on other threads or in child processes, which the
// CPU time of the benchmark's thread would miss.
BENCHMARK(BM_RequestOf100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlOf100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ThousandRequestsOf1KB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlThousandOf1KB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
