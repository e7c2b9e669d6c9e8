// The reference side of the physics comparisons: answers a query table
// from standard input with the reference library, one line per query.
// With "--time N" it prints, for each query kind in order, the nanoseconds
// per query of N passes over the table instead. It links only the
// reference library, never the engine. With "--scene" it runs the scene
// on standard input instead, and with "--scene-time" prints the
// nanoseconds of each of its steps; "--tree" runs a dynamic-tree script
// and "--collide" a table of shape pairs.
#include <box2d/box2d.h>
#include <box2d/b2_distance.h>
#include <box2d/b2_time_of_impact.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "QueryRunner.inc"
#define SCENE_STIFFNESS_SPRINGS
#include "SceneRunner.inc"
#include "TreeRunner.inc"
#include "ManifoldRunner.inc"
// The timing modes serve the benchmarks (bench/physics_*), never a test.
#include "../../../bench/PhysicsQueryTiming.inc"
#include "../../../bench/PhysicsSceneTiming.inc"

int main(int argc, char** argv)
{
    std::vector<std::string> lines;
    for (std::string line; std::getline(std::cin, line);) lines.push_back(line);
    if (argc == 2 && std::strcmp(argv[1], "--scene") == 0) {
        std::fputs(RunScene(lines).c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--collide") == 0) {
        for (const std::string& line : lines) std::fputs(CollideLine(line).c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--tree") == 0) {
        std::fputs(RunTreeScript(lines).c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--scene-time") == 0) {
        for (double ns : TimeScene(lines)) std::printf("%.0f\n", ns);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--time") == 0) {
        std::vector<std::unique_ptr<Query>> queries;
        for (const std::string& line : lines)
            if (std::unique_ptr<Query> q = ParseQuery(line.c_str())) queries.push_back(std::move(q));
        for (const auto& [name, kind] : QueryKinds()) {
            TimeQueries(queries, kind, 1);  // warm the caches
            std::printf("%s %.3f\n", name.c_str(), TimeQueries(queries, kind, std::atoi(argv[2])));
        }
        return 0;
    }
    std::fputs(AnswerTable(lines).c_str(), stdout);
    return 0;
}
