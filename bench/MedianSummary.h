// The summary a hot-path benchmark prints after its table: each measured
// path beside its floor as a ratio, next to the goal, from the medians of
// three interleaved runs (so that a change in the machine's load falls on
// both), with the machine's cores and load. Included by one file of a
// benchmark.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Keeps the median of each benchmark's runs: real time (in the benchmark's
// unit), processor time, and the counters.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Median {
        double realTime = 0, cpuTime = 0;
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name != "median" || run.error_occurred) continue;
            Median& m = m_medians[run.benchmark_name().substr(0, run.benchmark_name().rfind('_'))];
            m.realTime = run.GetAdjustedRealTime();
            m.cpuTime = run.GetAdjustedCPUTime();
            for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
        }
    }

    // The median of a benchmark by its full name (with its arguments), or null.
    const Median* Find(const std::string& name) const
    {
        const auto it = m_medians.find(name);
        return it == m_medians.end() ? nullptr : &it->second;
    }

    // "what: path X, floor Y, ratio Rx (goal <= G x)" with processor times,
    // when both ran.
    void PrintRatio(const char* what, const std::string& path, const std::string& floor, double goal,
                    const char* unit) const
    {
        const Median* p = Find(path);
        const Median* f = Find(floor);
        if (!p || !f || f->cpuTime <= 0) return;
        std::printf("%s: %.3g %s against %.3g %s, ratio %.2fx (goal <= %.2gx)\n", what, p->cpuTime, unit, f->cpuTime,
                    unit, p->cpuTime / f->cpuTime, goal);
    }

private:
    std::map<std::string, Median> m_medians;
};

// Three repetitions, interleaved, only the aggregates in the table, unless
// the command line says otherwise.
inline std::vector<char*> MedianSummary_Arguments(int argc, char** argv)
{
    static char repetitions[] = "--benchmark_repetitions=3";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    return args;
}

// Reads the command line with those defaults; false when it holds an
// argument the library does not know (already reported).
inline bool MedianSummary_Initialize(int argc, char** argv)
{
    static std::vector<char*> args = MedianSummary_Arguments(argc, argv);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

inline void MedianSummary_PrintMachine()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("Medians of three runs (processor time) on %d of %u cores, load average %.2f %.2f %.2f\n",
                CPU_COUNT(&cores), std::thread::hardware_concurrency(), load[0], load[1], load[2]);
}
