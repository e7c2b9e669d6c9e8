// The scene benchmarks' shared side-by-side run: each side times itself
// in its own program on the same scene text (ours through the scene
// runner, the reference through the peer program), and the engine's heap
// calls per step are counted once warm (the first 10 steps fill the pools
// and are not counted). Included after the namespace physics block that
// brings in SceneRunner.inc and PhysicsSceneTiming.inc.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace {

struct Summary {
    double mean = 0, p95 = 0;
};

Summary Summarise(std::vector<double> ns)
{
    Summary s;
    if (ns.empty()) return s;
    s.mean = std::accumulate(ns.begin(), ns.end(), 0.0) / static_cast<double>(ns.size());
    std::sort(ns.begin(), ns.end());
    s.p95 = ns[ns.size() * 95 / 100];
    return s;
}

std::vector<double> PeerTimes(const std::vector<std::string>& scene)
{
    char path[] = "/tmp/physics_step_sceneXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    {
        std::ofstream out(path);
        for (const std::string& line : scene) out << line << '\n';
    }
    std::vector<double> times;
    FILE* pipe = popen((std::string(RAVLIN_PHYSICS_PEER) + " --scene-time < " + path).c_str(), "r");
    for (double ns; pipe && fscanf(pipe, "%lf", &ns) == 1;) times.push_back(ns);
    if (pipe) pclose(pipe);
    unlink(path);
    return times;
}

// Heap calls per step after the first 10 steps.
double HeapCallsPerStep(const std::vector<std::string>& scene)
{
    physics::SceneRun run = physics::BuildScene(scene);
    for (int i = 0; i < 10; ++i) run.world->Step(run.dt, run.iterations, run.iterations);
    const int64_t before = physics::b2AllocCallCount();
    for (int i = 10; i < run.steps; ++i) run.world->Step(run.dt, run.iterations, run.iterations);
    return static_cast<double>(physics::b2AllocCallCount() - before) / std::max(1, run.steps - 10);
}

void Report(const char* name, const std::vector<std::string>& scene)
{
    const Summary ours = Summarise(physics::TimeScene(scene));
    const Summary peer = Summarise(PeerTimes(scene));
    std::printf("%-10s ours mean %8.1f us p95 %8.1f us | reference mean %8.1f us p95 %8.1f us | ratio %.2f | "
                "heap calls/step %.3f\n",
                name, ours.mean / 1e3, ours.p95 / 1e3, peer.mean / 1e3, peer.p95 / 1e3,
                peer.mean > 0 ? ours.mean / peer.mean : 0.0, HeapCallsPerStep(scene));
}

}  // namespace
