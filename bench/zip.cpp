// zip_unzip of a 64 MB archive of 2,000 deflated files into the save area,
// beside Python's zipfile.extractall of the same archive (which times
// itself).
#include "core/EngineThread.h"
#include "platform/Zip.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::string& Folder()
{
    // The process id keeps runs at the same time out of each other's files.
    static const std::string folder = "/tmp/ravlin_bench_zip-" + std::to_string(getpid());
    return folder;
}

// The archive (made once) in the bench's folder, which is also the game's.
void MakeArchive()
{
    // Both benchmarks call this, and the framework may enter each more than once; later calls
    // return here.
    static bool made = false;
    if (made) return;
    made = true;
    std::filesystem::create_directories(Folder());
    const std::string script = Folder() + "/make.py";
    FILE* f = std::fopen(script.c_str(), "w");
    // The fixed seed gives every run the same data. Each file is 4096 words of 8 bytes, 32768 in
    // all, so 2000 files hold 65,536,000 bytes. The last one is dir19/file1999.txt.
    std::fputs("import random, zipfile\n"
               "random.seed(1)\n"
               "words = [bytes(random.choice(b'abcdefghij ') for _ in range(8)) for _ in range(4000)]\n"
               "with zipfile.ZipFile('bench.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    for i in range(2000):\n"
               "        data = b''.join(random.choice(words) for _ in range(4096))\n"
               "        z.writestr('dir%02d/file%04d.txt' % (i % 20, i), data)\n",
               f);
    // Closing flushes the script to disk before python3 reads it.
    std::fclose(f);
    std::system(("cd " + Folder() + " && python3 make.py").c_str());
    // Keeps the data directory inside Folder(), so the clean-up in main removes it too.
    setenv("XDG_DATA_HOME", (Folder() + "/data").c_str(), 1);
    g_GameHeader.projectName = "Bench";
    g_ProgramOptions.gameFile = Folder() + "/game.win";
    // Lets the benchmark name bench.zip by a relative path.
    std::filesystem::current_path(Folder());
}

void BM_ZipUnzip64MB(benchmark::State& state)
{
    MakeArchive();
    for (auto _ : state) {
        // Expects the count of files the script wrote; any other result ends the benchmark with an
        // error.
        if (Zip_Unzip("bench.zip", "out") != 2000) return state.SkipWithError("extraction failed");
        // Deleting the output is left out of the time, and each pass extracts into an empty place.
        state.PauseTiming();
        std::filesystem::remove_all(Game_GetSavePrePend() + "out");
        state.ResumeTiming();
    }
}

// The script reads the clock just around extractall, so interpreter start-up and rmtree don't
// count. The printed seconds go to SetIterationTime, which UseManualTime makes the reported time.
void BM_PythonExtractAll(benchmark::State& state)
{
    MakeArchive();
    const std::string command = "cd " + Folder() +
                                " && python3 -c \"import time, zipfile, shutil\n"
                                "t = time.perf_counter()\n"
                                "zipfile.ZipFile('bench.zip').extractall('py-out')\n"
                                "print(time.perf_counter() - t)\n"
                                "shutil.rmtree('py-out')\"";
    for (auto _ : state) {
        FILE* p = popen(command.c_str(), "r");
        double seconds = 0;
        if (!p || std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
        if (p) pclose(p);
        // Zero stands for a failed popen or output that is not a number.
        if (seconds <= 0) return state.SkipWithError("python failed");
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_ZipUnzip64MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PythonExtractAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

// Written out in place of BENCHMARK_MAIN because the main thread must be marked before any
// benchmark runs and the folder removed after the last.
int main(int argc, char** argv)
{
    Thread_MarkMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
