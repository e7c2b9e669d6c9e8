// Buffers: 10M typed writes and reads on fixed, grow and fast buffers
// beside a memcpy loop; digests of 100 MB beside openssl; compression of
// 10 MB beside python's zlib (each peer times itself).
#include "core/EngineThread.h"
#include "ds/Buffer.h"
#include "stdlib/Digest.h"
#include "vm/ValueMakers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace {

// Three groups of cases share this program. TypedLoop runs this many writes and then reads through
// a buffer of each kind, the digests hash a block that Data also saves as a file for openssl, and
// the compression case saves the first 10 MB of that block for python. RunPeer runs the outside
// commands and reports their seconds as manual time. The python case reads a file that only
// BM_Compress10MB writes, so the registration order at the end matters.
constexpr int32_t kValues = 10000000;

void TypedLoop(benchmark::State& state, int32_t type, int32_t dataType)
{
    const int32_t bytes = kValues * BufferDataType_Size(dataType);
    // A grow buffer starts at size 0 and has to grow during the timed writes; the others get their
    // full size here, 80,000,000 bytes for F64.
    IBuffer* b = type == BUFFER_FAST ? new CBufferFast(bytes, 1) : new CBuffer(type == BUFFER_GROW ? 0 : bytes, type, 1);
    RValue v = {{1.0}, 0, RV_NUMBER};
    RValue out = {{0.0}, 0, RV_NUMBER};
    for (auto _ : state) {
        b->Seek(0, 0);
        for (int32_t i = 0; i < kValues; ++i) b->WriteTyped(dataType, &v);
        // Back to the start, since the writes left the position at the end of the data.
        b->Seek(0, 0);
        for (int32_t i = 0; i < kValues; ++i) b->ReadTyped(dataType, &out);
        benchmark::DoNotOptimize(out);
    }
    delete b;
}
void BM_FixedU8(benchmark::State& s) { TypedLoop(s, BUFFER_FIXED, eBuffer_U8); }
void BM_FixedF32(benchmark::State& s) { TypedLoop(s, BUFFER_FIXED, eBuffer_F32); }
void BM_FixedF64(benchmark::State& s) { TypedLoop(s, BUFFER_FIXED, eBuffer_F64); }
void BM_GrowU8(benchmark::State& s) { TypedLoop(s, BUFFER_GROW, eBuffer_U8); }
void BM_GrowF64(benchmark::State& s) { TypedLoop(s, BUFFER_GROW, eBuffer_F64); }
void BM_FastU8(benchmark::State& s) { TypedLoop(s, BUFFER_FAST, eBuffer_U8); }

void BM_MemcpyF64(benchmark::State& state)
{
    std::string block(size_t(kValues) * 8, '\0');
    double v = 1.0, out = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kValues; ++i) memcpy(&block[size_t(i) * 8], &v, 8);
        for (int32_t i = 0; i < kValues; ++i) memcpy(&out, &block[size_t(i) * 8], 8);
        benchmark::DoNotOptimize(out);
        // Makes the compiler treat the block as observed, so the stores cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
}

const std::string& Data(size_t n, const char* path)
{
    static std::string data;
    // One block is cached for the whole program and rebuilt only when the size changes. A call
    // with the same size but another path writes no file, and a call with another size changes the
    // block behind references already handed out.
    if (data.size() != n) {
        std::mt19937 random(1);
        data.resize(n);
        // Of every 251 bytes, 200 follow a short repeating pattern and 51 are random, so the data
        // compresses, but not to almost nothing. Byte 260 has remainder 9 and becomes 260 % 7 = 1;
        // byte 205 is random.
        for (size_t i = 0; i < n; ++i) data[i] = char(i % 251 < 200 ? i % 7 : random());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a peer opens it.
        std::ofstream(path, std::ios::binary) << data;
    }
    return data;
}

void BM_MD5_100MB(benchmark::State& state)
{
    const std::string& d = Data(100u << 20, "/tmp/ravlin_bench_100mb");
    for (auto _ : state) benchmark::DoNotOptimize(MD5_Of(d.data(), d.size()));
}
void BM_SHA1_100MB(benchmark::State& state)
{
    const std::string& d = Data(100u << 20, "/tmp/ravlin_bench_100mb");
    for (auto _ : state) benchmark::DoNotOptimize(SHA1_Of(d.data(), d.size()));
}

// A peer command timed around its run (openssl) or by itself (python).
void RunPeer(benchmark::State& state, const std::string& command, bool selfTimed)
{
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        FILE* p = popen(command.c_str(), "r");
        double seconds = 0;
        char line[256];
        // A self-timed peer prints its seconds first; output that is no number leaves 0 and ends
        // the case with an error below.
        if (selfTimed && p && fscanf(p, "%lf", &seconds) != 1) seconds = 0;
        // The rest of the output is drained so that the peer can finish writing before pclose
        // waits for it.
        while (p && fgets(line, sizeof line, p)) {
        }
        if (p) pclose(p);
        // Taken after pclose, so the time covers starting the process and reading the file as well
        // as the digest.
        if (!selfTimed) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (seconds <= 0) return state.SkipWithError("peer failed");
        state.SetIterationTime(seconds);
    }
}
void BM_OpensslMD5(benchmark::State& s)
{
    // Called for its side effect: the file must exist even when this case is run without the
    // native one.
    Data(100u << 20, "/tmp/ravlin_bench_100mb");
    RunPeer(s, "openssl dgst -md5 /tmp/ravlin_bench_100mb", false);
}
void BM_OpensslSHA1(benchmark::State& s)
{
    Data(100u << 20, "/tmp/ravlin_bench_100mb");
    RunPeer(s, "openssl dgst -sha1 /tmp/ravlin_bench_100mb", false);
}

void BM_Compress10MB(benchmark::State& state)
{
    const std::string d = Data(100u << 20, "/tmp/ravlin_bench_100mb").substr(0, 10u << 20);
    std::ofstream("/tmp/ravlin_bench_10mb", std::ios::binary) << d;
    CBuffer b(int32_t(d.size()), BUFFER_FIXED, 1);
    memcpy(b.m_data, d.data(), d.size());
    // The bytes were copied straight into the storage, past the buffer's own write calls, so the
    // used size is set by hand.
    b.m_usedSize = int32_t(d.size());
    for (auto _ : state) {
        int32_t n = 0;
        // The compressed block belongs to the caller and is freed within the timed pass.
        Mem_Free(b.Compress(0, -1, &n));
    }
}
void BM_PythonZlib(benchmark::State& s)
{
    // The script reads the file before starting its clock, so only zlib.compress is timed.
    std::ofstream("/tmp/ravlin_bench_zlib.py")
        << "import zlib, time\nd = open('/tmp/ravlin_bench_10mb','rb').read()\nt0 = time.perf_counter()\n"
           "zlib.compress(d)\nprint(time.perf_counter() - t0)\n";
    RunPeer(s, "python3 /tmp/ravlin_bench_zlib.py", true);
}

BENCHMARK(BM_FixedU8)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FixedF32)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FixedF64)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GrowU8)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GrowF64)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FastU8)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MemcpyF64)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MD5_100MB)->Unit(benchmark::kMillisecond)->Iterations(1);
// RunPeer sets the iteration time itself, which counts only with UseManualTime.
BENCHMARK(BM_OpensslMD5)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_SHA1_100MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpensslSHA1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Compress10MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PythonZlib)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    // Has to precede the benchmarks, which is why main is written out instead of using
    // BENCHMARK_MAIN.
    Thread_MarkMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
