// Work that must grow linearly with its size: each operation at 25k, 50k,
// 100k and 200k (decompression at 10, 100 and, with --big, 1000 MB of
// output), printing the time and the ratio per doubling (the goal is at
// most 2.3). The array fill runs through the real program on a game made
// by the builder; the rest runs in process. Then json_decode and
// json_parse of one 10 MB text side by side with python's json.loads, time
// and peak memory (goals: decode within 3x, parse within 2x).
//
// Every measurement runs in a child process of its own, so one run's heap
// is not the next one's, and its peak memory is its own. A size whose
// predecessor took longer than the budget (--budget SECONDS, default 30) is
// skipped. --no-huge leaves out the single huge wrap-buffer calls (a seek
// by 2^31-1 and a 2^31-1 byte fill on a 1-byte buffer, and a stride copy
// of 2^31-1 rows between two wrap buffers), which older builds take
// seconds or for ever to finish; --json-only runs the comparison with
// python alone. RAVLIN_EXE in the environment names
// another program to run the array fill with.
#include "builder/GameBuilder.h"
#include "collide/CollidingKeys.h"

#include "core/EngineThread.h"
#include "ds/Buffer.h"
#include "ds/BufferTable.h"
#include "ds/DSCore.h"
#include "ds/MemoryStream.h"
#include "ds/SecureMap.h"
#include "stdlib/Json.h"
#include "stdlib/Stdlib.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    double budget = 30;
    bool big = false;
    bool huge = true;
    bool jsonOnly = false;
};
Options g_options;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// --- Children --------------------------------------------------------------------------

struct Sample {
    double seconds = -1;  // below 0: failed
    double peakMB = 0;    // growth of the resident set over the run
    double totalMB = 0;   // the process's peak resident set
};

long StatusKB(const char* field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + strlen(field));
    }
    return 0;
}

// Runs work in a child; work returns its own seconds (below 0: failed).
Sample InChild(const std::function<double()>& work)
{
    int pipes[2];
    if (pipe(pipes) != 0) return {};
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipes[0]);
        // What the engine prints on the way is not the table's.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 1);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts at the current size
        const long before = StatusKB("VmRSS:");
        Sample s;
        s.seconds = work();
        s.totalMB = double(StatusKB("VmHWM:")) / 1024.0;
        s.peakMB = s.totalMB - double(before) / 1024.0;
        const ssize_t wrote = write(pipes[1], &s, sizeof s);
        _exit(wrote == sizeof s ? 0 : 1);
    }
    close(pipes[1]);
    Sample s;
    if (pid < 0 || read(pipes[0], &s, sizeof s) != sizeof s) s = {};
    close(pipes[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return s;
}

RValue Text(const std::string& s)
{
    RValue v = {{0.0}, 0, RV_UNDEFINED};
    RValue_InitString(&v, s.c_str());
    return v;
}

RValue Call(const char* name, std::vector<RValue> args)
{
    int32_t id = -1;
    if (!Function_Find(name, &id)) {
        fprintf(stderr, "bench_growth: no built-in %s\n", name);
        exit(1);
    }
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}

RValue Real(double d) { return {{d}, 0, RV_NUMBER}; }

// Times one call of f.
double Timed(const std::function<void()>& f)
{
    const Clock::time_point t0 = Clock::now();
    f();
    return Since(t0);
}

// --- The array fill through the program ---------------------------------------------------

// Fills a fresh a[0..n) upward kFillRounds times (the clock counts whole
// milliseconds), then prints the time it took (ms) and the length.
constexpr int kFillRounds = 10;

std::string FillGame(int n)
{
    const std::string show = "call.i show_debug_message {argc=1}\npopz.v\n";
    const std::string code =
        "push.b.v $current_time$\npop.v.v $t$ {local}\n"
        "push.i.e 0\nconv.i.v\npop.v.v $r$ {local}\n"
        "round: push.l.v $r$\npush.i.e " + std::to_string(kFillRounds) + "\nconv.i.v\nset.v.v {lt}\nbf done\n"
        "push.i.e 0\nconv.i.v\npop.v.v $a$ {local}\n"
        "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
        "top: push.l.v $i$\npush.i " + std::to_string(n) + "\nconv.i.v\nset.v.v {lt}\nbf next\n"
        "push.l.v $i$\npush.l.v $i$\nconv.v.i\npop.v.v $a$ {local, indexed}\n"
        "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\n"
        "b top\n"
        "next: push.l.v $r$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $r$ {local}\nb round\n"
        "done: push.b.v $current_time$\npush.l.v $t$\nsub.v.v\n" + show +
        "push.l.v $a$\ncall.i array_length {argc=1}\n" + show;
    return "project Growth\nspeed 60\ncode init\n" + code + "end\nglobal-script init\n";
}

double ArrayFill(int n)
{
    GameDescription game;
    BuiltGame built;
    std::string error;
    const std::string path = "/tmp/ravlin-bench-growth.win";
    if (!Game_ParseDescription(FillGame(n), &game, &error) || !Game_Build(game, &built, &error)) {
        fprintf(stderr, "bench_growth: %s\n", error.c_str());
        return -1;
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    const char* exe = getenv("RAVLIN_EXE") ? getenv("RAVLIN_EXE") : RAVLIN_EXE;
    FILE* p = popen(("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + std::string(exe) + " -game " + path +
                     " -headless 2>/dev/null").c_str(),
                    "r");
    if (!p) return -1;
    double ms = -1, length = -1;
    char line[256];
    while (fgets(line, sizeof line, p)) {
        double v;
        if (sscanf(line, "%lf", &v) != 1) continue;
        if (ms < 0) {
            ms = v;
        } else {
            length = v;
        }
    }
    pclose(p);
    return length == n ? ms / 1000.0 / kFillRounds : -1;
}

// --- In-process operations ---------------------------------------------------------------------

double ArrayPush(int n)
{
    RValue a = Call("array_create", {});
    return Timed([&] {
        for (int i = 0; i < n; ++i) {
            RValue r = Call("array_push", {a, Real(i)});
            RValue_Free(&r);
        }
    });
}

std::string IntArrayText(int n)
{
    std::string t = "[";
    for (int i = 0; i < n; ++i) t += (i ? "," : "") + std::to_string(i);
    return t + "]";
}

std::string ItemsText(int n)
{
    std::string t = "{\"items\":[";
    for (int i = 0; i < n; ++i) t += std::string(i ? "," : "") + "{\"a\":" + std::to_string(i) + "}";
    return t + "]}";
}

std::string CollidingKeysText(int n)
{
    std::string t = "{";
    for (int i = 0; i < n; ++i) t += (i ? ",\"" : "\"") + CollidingKey(i, 18) + "\":" + std::to_string(i);
    return t + "}";
}

double Decode(const char* builtin, const std::string& text)
{
    RValue t = Text(text);
    return Timed([&] {
        RValue r = Call(builtin, {t});
        RValue_Free(&r);
    });
}

double ListIds(int n)
{
    return Timed([&] {
        for (int i = 0; i < n; ++i) Call("ds_list_create", {});
        for (int i = 0; i < n; ++i) Call("ds_list_destroy", {Real(i)});
    });
}

// A zlib stream of mb megabytes of zeros, made in pieces.
std::vector<uint8_t> ZeroStream(int mb)
{
    z_stream z = {};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    std::vector<uint8_t> zeros(1 << 20, 0), out;
    std::vector<uint8_t> piece(1 << 16);
    for (int i = 0; i <= mb; ++i) {
        z.next_in = zeros.data();
        z.avail_in = i < mb ? uInt(zeros.size()) : 0;
        const int flush = i < mb ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = piece.data();
            z.avail_out = uInt(piece.size());
            deflate(&z, flush);
            out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

double BufferDecompress(int mb)
{
    std::vector<uint8_t> stream = ZeroStream(mb);
    CBuffer buffer(int32_t(stream.size()), BUFFER_FIXED, 1);
    memcpy(buffer.m_data, stream.data(), stream.size());
    buffer.m_usedSize = int32_t(stream.size());
    int32_t size = 0;
    uint8_t* block = nullptr;
    const double s = Timed([&] { block = buffer.Decompress(&size); });
    Mem_Free(block);
    return int64_t(size) == int64_t(mb) << 20 ? s : -1;
}

double StreamInflate(int mb)
{
    std::vector<uint8_t> stream = ZeroStream(mb);
    CMemoryStream source;
    source.WriteInt32(uint32_t(stream.size()));
    source.WriteBytes(stream.data(), int64_t(stream.size()));
    source.m_position = 0;
    CMemoryStream* out = nullptr;
    const double s = Timed([&] { out = ZDecompressStream(&source); });
    const bool ok = out && out->m_capacity == int64_t(mb) << 20;
    delete out;
    return ok ? s : -1;
}

// --- Wrap buffers ---------------------------------------------------------------------------

RValue NewBuffer(int size, int type)
{
    return Call("buffer_create", {Real(size), Real(type), Real(1)});
}

double WrapSeek()
{
    RValue b = NewBuffer(1, BUFFER_WRAP);
    return Timed([&] { Call("buffer_seek", {b, Real(1), Real(2147483647.0)}); });
}

double WrapFill()
{
    RValue b = NewBuffer(1, BUFFER_WRAP);
    return Timed([&] { Call("buffer_fill", {b, Real(0), Real(eBuffer_U8), Real(7), Real(2147483647.0)}); });
}

double WrapStrideCopy(int count)
{
    RValue src = NewBuffer(4096, BUFFER_WRAP);
    RValue dst = NewBuffer(4096, BUFFER_WRAP);
    return Timed([&] {
        Call("buffer_copy_stride", {src, Real(0), Real(1000), Real(3), Real(count), dst, Real(5), Real(7)});
    });
}

// --- Tables ---------------------------------------------------------------------------------

// The fastest of up to five runs (one when a run is slow): a loaded
// machine adds time, never takes it away.
Sample Best(const std::function<double()>& run)
{
    Sample best = InChild(run);
    for (int k = 1; k < 5 && best.seconds >= 0 && best.seconds < 2; ++k) {
        const Sample s = InChild(run);
        if (s.seconds >= 0 && s.seconds < best.seconds) best = s;
    }
    return best;
}

void Row(const char* name, const std::vector<int>& sizes, const char* unit, const std::function<double(int)>& run)
{
    printf("%-44s", name);
    double previous = -1;
    int previousSize = 0;
    for (int size : sizes) {
        if (previous > g_options.budget) {
            printf(" | %6d%s: skipped", size, unit);
            continue;
        }
        const Sample s = Best([&] { return run(size); });
        if (s.seconds < 0) {
            printf(" | %6d%s: failed", size, unit);
            previous = -1;
            continue;
        }
        printf(" | %6d%s: %8.3f s", size, unit, s.seconds);
        // The ratio per doubling, also where the sizes grow tenfold.
        if (previous > 0) printf(" (x%.2f)", std::pow(s.seconds / previous, std::log(2.0) / std::log(double(size) / previousSize)));
        previous = s.seconds;
        previousSize = size;
        fflush(stdout);
    }
    printf("\n");
}

void Single(const char* name, const std::function<double()>& run)
{
    const Sample s = Best(run);
    printf("%-44s | %8.3f s\n", name, s.seconds);
}

// python's json.loads of the file: its seconds and the growth of its peak.
Sample PythonLoads(const std::string& path)
{
    const std::string script =
        "import json, time\n"
        "text = open('" + path + "').read()\n"
        "open('/proc/self/clear_refs', 'w').write('5')\n"
        "def kb(f):\n"
        "    return next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith(f))\n"
        "before = kb('VmRSS:')\n"
        "t0 = time.perf_counter()\n"
        "value = json.loads(text)\n"
        "print(time.perf_counter() - t0, (kb('VmHWM:') - before) / 1024.0, kb('VmHWM:') / 1024.0)\n";
    std::ofstream("/tmp/ravlin-bench-growth.py") << script;
    Sample s;
    FILE* p = popen("python3 /tmp/ravlin-bench-growth.py", "r");
    if (!p || fscanf(p, "%lf %lf %lf", &s.seconds, &s.peakMB, &s.totalMB) != 3) s = {};
    if (p) pclose(p);
    return s;
}

// The 10 MB document of bench_json: rows of four members, one of them a
// short array.
std::string RowsText()
{
    std::string t = "{\"rows\":[";
    for (int i = 0; t.size() < 10u << 20; ++i)
        t += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"name\":\"row " + std::to_string(i) +
             "\",\"score\":" + std::to_string(i * 0.25) + ",\"tags\":[\"a\",\"b\",true,null]}";
    return t + "]}";
}

void JsonAgainstPython()
{
    const std::string path = "/tmp/ravlin-bench-growth.json";
    double megabytes = 0;
    RValue t = {{0.0}, 0, RV_UNDEFINED};
    {
        // Held once, as python holds it: the script's string.
        const std::string text = RowsText();
        std::ofstream(path) << text;
        megabytes = double(text.size()) / (1 << 20);
        t = Text(text);
    }
    printf("\n10 MB JSON (%.1f MB, the rows of bench_json) against python's json.loads; memory as the\n"
           "process's peak resident set (and its growth over the call):\n",
           megabytes);
    const Sample python = PythonLoads(path);
    printf("%-14s %8.3f s %8.1f MB (+%.1f)\n", "python", python.seconds, python.totalMB, python.peakMB);
    for (const char* builtin : {"json_decode", "json_parse"}) {
        const Sample s = Best([&] {
            return Timed([&] {
                RValue r = Call(builtin, {t});
                RValue_Free(&r);
            });
        });
        printf("%-14s %8.3f s %8.1f MB (+%.1f)   time x%.2f, memory x%.2f (growth x%.2f) of python\n", builtin,
               s.seconds, s.totalMB, s.peakMB, s.seconds / python.seconds, s.totalMB / python.totalMB,
               s.peakMB / python.peakMB);
    }
    RValue_Free(&t);
}

void ParseOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--big")) g_options.big = true;
        if (!strcmp(argv[i], "--no-huge")) g_options.huge = false;
        if (!strcmp(argv[i], "--json-only")) g_options.jsonOnly = true;
        if (!strcmp(argv[i], "--budget") && i + 1 < argc) g_options.budget = atof(argv[++i]);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ParseOptions(argc, argv);
    Thread_MarkMainThread();
    InitMathFunctions();
    InitDSFunctions();
    InitJsonFunctions();
    InitBufferFunctions();
    DS_InstallJsonHooks();

    if (g_options.jsonOnly) {
        JsonAgainstPython();
        return 0;
    }
    const std::vector<int> n = {25000, 50000, 100000, 200000};
    printf("time per run (ratio per doubling of the size); cores %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
    Row("array fill upward, a[i] = i (ravlin, per fill)", n, "", ArrayFill);
    Row("array_push", n, "", ArrayPush);
    Row("json_parse of [0,1,...]", n, "", [](int k) { return Decode("json_parse", IntArrayText(k)); });
    Row("json_decode of {\"items\":[{\"a\":i}...]}", n, "", [](int k) { return Decode("json_decode", ItemsText(k)); });
    Row("json_decode of keys with one CRC-32", n, "", [](int k) { return Decode("json_decode", CollidingKeysText(k)); });
    Row("ds_list_create then destroy, n lists", n, "", ListIds);
    std::vector<int> mb = {10, 100};
    if (g_options.big) mb.push_back(1000);
    Row("buffer_decompress of zeros", mb, "MB", BufferDecompress);
    Row("memory stream inflate of zeros", mb, "MB", StreamInflate);
    Row("buffer_copy_stride wrap to wrap, n rows", n, "", WrapStrideCopy);
    if (g_options.huge) {
        Single("buffer_seek by 2^31-1, 1-byte wrap buffer", WrapSeek);
        Single("buffer_fill of 2^31-1 bytes, 1-byte wrap", WrapFill);
        Single("buffer_copy_stride, 2^31-1 rows, wrap to wrap", [] { return WrapStrideCopy(2147483647); });
    }
    JsonAgainstPython();
    return 0;
}
