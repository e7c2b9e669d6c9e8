// The texture load manager: (1) the load and first frame of a game
// declaring 500 dynamic pages against one declaring 5 (pages load on first
// use, so the two should cost nearly the same; the summary gives the ratio
// beside its goal); (2) the frames while a
// 20-page group (256 x 256 PNG files) loads in the background with the
// workers the program starts on two cores, the worst of them (wall clock
// and the main thread's processor time) against an idle frame.
#include "GLBench.h"
#include "MedianSummary.h"

#include "builder/GameBuilder.h"
#include "core/EngineThread.h"
#include "core/JobManager.h"
#include "draw/PNGReader.h"
#include "draw/PNGWriter.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoad.h"
#include "gfx/TextureLoadManager.h"
#include "gfx/TextureTable.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The main thread's own processor time: a frame the system took the
// processor away from is long on the wall clock but not here.
double ThreadMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// A game whose one type-1 group "grp" lists `pages` pages stored beside it.
std::vector<uint8_t> DynamicGame(int pages)
{
    GameDescription game;
    GameTextureGroupDesc group;
    group.name = "grp";
    group.loadType = TEXGROUP_DYNAMIC;
    for (int i = 0; i < pages; ++i) {
        GameTexturePageDesc page;
        page.width = page.height = 256;
        page.fileNumber = static_cast<uint32_t>(i);
        game.texturePages.push_back(page);
        group.pages.push_back(i);
    }
    game.textureGroups.push_back(group);
    BuiltGame built;
    std::string error;
    Game_Build(game, &built, &error);
    return built.bytes;
}

void Load(const std::vector<uint8_t>& bytes)
{
    GR_Texture_ClearTable();
    GR_TextureGroup_Clear();
    WadFile_SetImage(bytes.data(), bytes.size());
    Code_Load();
    LoadGameData();
}

void BM_FirstFrame(benchmark::State& state)
{
    Thread_MarkMainThread();  // else every load reports a thread-safety error
    Textures_Install();
    const std::vector<uint8_t> bytes = DynamicGame(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Load(bytes);
        TextureLoadManager::Update();
        benchmark::DoNotOptimize(GR_TextureGroup_GetStatus(0));
    }
    state.counters["requests"] = TextureLoadManager::TextureRequestCount();
}

void BM_FramesWhileAGroupLoads(benchmark::State& state)
{
    GLBench_OpenDevice(64);
    Image_InstallDecoders();
    Textures_Install();
    // As many workers as the program starts on two cores.
    JobManager jobs;
    jobs.Init(JobManager::WorkerCountFor(2));
    g_pJobManager = &jobs;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ravlin-bench-texload";
    std::filesystem::create_directories(dir);
    std::vector<uint32_t> pixels(256 * 256);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
    std::vector<uint8_t> png;
    PNG_EncodeRGBA(pixels.data(), 256, 256, &png, nullptr);
    for (int i = 0; i < 20; ++i)
        std::ofstream(dir / ("grp_" + std::to_string(i) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::vector<uint8_t> bytes = DynamicGame(20);
    double worst = 0, worstCpu = 0, idle = 0;
    int frames = 0, slow = 0;
    for (auto _ : state) {
        slow = 0;
        Load(bytes);
        auto t = Clock::now();
        TextureLoadManager::Update();
        idle = Micros(Clock::now() - t);
        TextureLoadManager::LoadGroup(0, true, true);
        frames = 0;
        while (TextureLoadManager::GroupRequestCount() > 0 || TextureLoadManager::TextureRequestCount() > 0) {
            t = Clock::now();
            const double cpu = ThreadMicros();
            TextureLoadManager::Update();
            const double took = Micros(Clock::now() - t);
            worst = std::max(worst, took);
            worstCpu = std::max(worstCpu, ThreadMicros() - cpu);
            slow += took > 2000;
            ++frames;
        }
    }
    state.counters["idle_frame_us"] = idle;
    state.counters["worst_frame_us"] = worst;
    state.counters["worst_frame_cpu_us"] = worstCpu;
    state.counters["frames"] = frames;
    state.counters["frames_over_2ms"] = slow;
    state.counters["status"] = GR_TextureGroup_GetStatus(0);
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
    g_pJobManager = nullptr;
}

}  // namespace

BENCHMARK(BM_FirstFrame)->Arg(5)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramesWhileAGroupLoads)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!MedianSummary_Initialize(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    MedianSummary_PrintMachine();
    reporter.PrintRatio("First frame, 500 dynamic pages against 5", "BM_FirstFrame/500", "BM_FirstFrame/5", 1.1, "us");
    benchmark::Shutdown();
    return 0;
}
