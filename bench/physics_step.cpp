// The engine's world step beside the reference library's, each side timing
// itself in its own program on the same scene: the 20-row pyramid, 1,000
// boxes falling into a container and the tumbler (500 boxes turned by a
// kinematic box), 1,000 steps each from the same start; then the crowds:
// a 40-row pyramid, 1,000 scattered boxes and circles, and 300 and 1,000
// boxes created at one point (10 and 3 steps). Prints the mean and
// 95th percentile step time of both sides and the engine's heap calls per
// step once warm (the first 10 steps fill the pools and are not counted).
//
// Usage: bench_physics_step [steps]   (default 1000)
//        bench_physics_step --print SCENE [steps]   (pyramid, boxes, tumbler, pyramid40,
//                             scatter1000, pile300, pile1000)
//        bench_physics_step --ours SCENE [steps]
//        (prints the scene text, or runs only the engine's side, for
//        profiling either side alone)
#include "../tests/physics/peer/SceneEngine.h"
#include "../tests/physics/peer/SceneMaker.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace physics {
#include "../tests/physics/peer/SceneRunner.inc"
#include "PhysicsSceneTiming.inc"
}  // namespace physics
#include "PhysicsSceneBench.h"

std::vector<std::string> SceneNamed(const std::string& name, int steps)
{
    if (name == "pyramid") return scenes::Pyramid(steps);
    if (name == "pyramid40") return scenes::Pyramid(steps, 40);
    if (name == "scatter1000") return scenes::Scatter(steps);
    // The piles' first steps are the cost: their step counts are fixed.
    if (name == "pile300") return scenes::Pile(10, 300);
    if (name == "pile1000") return scenes::Pile(3, 1000);
    if (name == "boxes") return scenes::Dropped(steps, 1000, false);
    return scenes::Tumbler(steps);
}

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--print") == 0) {
        for (const std::string& line : SceneNamed(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000))
            std::puts(line.c_str());
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--ours") == 0) {
        const Summary ours = Summarise(physics::TimeScene(SceneNamed(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000)));
        std::printf("mean %.1f us\n", ours.mean / 1e3);
        return 0;
    }
    const int steps = argc > 1 ? std::atoi(argv[1]) : 1000;
    for (const char* name : {"pyramid", "boxes", "tumbler", "pyramid40", "scatter1000", "pile300", "pile1000"})
        Report(name, SceneNamed(name, steps));
    return 0;
}
