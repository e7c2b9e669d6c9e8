// The physics engine's queries beside the reference library's: polygon
// hulls, mass, boxes, point tests, ray casts, b2Distance without and with
// a warm cache, and b2TimeOfImpact on one generated table of circles and
// polygons of up to 8 points. Each side times itself on the same table:
// the engine here, the reference library in the peer program
// (tests/physics/peer), run with the table on its standard input.
//
// Usage: bench_physics_queries [passes]   (default 500)
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/TimeOfImpact.h"
#include "../tests/physics/peer/QueryTable.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace physics {
#include "../tests/physics/peer/QueryRunner.inc"
#include "PhysicsQueryTiming.inc"
}  // namespace physics

namespace {

// The peer's "name nanoseconds" lines.
std::map<std::string, double> PeerTimes(const std::string& tablePath, int passes)
{
    std::map<std::string, double> times;
    const std::string command = std::string(RAVLIN_PHYSICS_PEER) + " --time " + std::to_string(passes) + " < " + tablePath;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return times;
    char name[32];
    double ns;
    while (fscanf(pipe, "%31s %lf", name, &ns) == 2) times[name] = ns;
    pclose(pipe);
    return times;
}

}  // namespace

int main(int argc, char** argv)
{
    const int passes = argc > 1 ? std::atoi(argv[1]) : 500;
    const std::vector<std::string> table = QueryTable(70).Make(500);
    const std::string path = "/tmp/ravlin-physics-bench-" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(path);
        for (const std::string& line : table) out << line << '\n';
    }
    std::vector<std::unique_ptr<physics::Query>> queries;
    for (const std::string& line : table)
        if (auto q = physics::ParseQuery(line.c_str())) queries.push_back(std::move(q));

    // Both sides take turns, five rounds; the best round of each counts, so
    // that a busy machine hurts neither side more.
    std::map<std::string, double> ours, theirs;
    auto keepBest = [](std::map<std::string, double>* best, const std::string& name, double ns) {
        auto it = best->find(name);
        if (it == best->end() || (ns > 0 && ns < it->second)) (*best)[name] = ns;
    };
    for (int round = 0; round < 5; ++round) {
        for (const auto& [name, ns] : PeerTimes(path, passes)) keepBest(&theirs, name, ns);
        for (const auto& [name, kind] : physics::QueryKinds()) {
            physics::TimeQueries(queries, kind, 1);  // warm the caches
            keepBest(&ours, name, physics::TimeQueries(queries, kind, passes));
        }
    }
    std::remove(path.c_str());
    std::printf("%-6s %12s %12s %12s %8s\n", "query", "engine ns", "reference ns", "engine /s", "ratio");
    for (const auto& [name, ns] : ours) {
        const double reference = theirs.count(name) ? theirs[name] : 0.0;
        std::printf("%-6s %12.1f %12.1f %12.0f %8.2f\n", name.c_str(), ns, reference, 1e9 / ns,
                    reference > 0 ? ns / reference : 0.0);
    }
    return 0;
}
