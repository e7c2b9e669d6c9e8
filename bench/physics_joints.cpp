// Joint scenes in the engine beside the reference library, each side
// timing itself in its own program on the same scene: the 30-link chain
// and a 40-plank bridge loaded with 100 boxes, 1,000 steps each from the
// same start. Prints the mean and 95th percentile step time of both sides
// and the engine's heap calls per step once warm.
//
// Usage: bench_physics_joints [steps]   (default 1000)
//        bench_physics_joints --ours chain|bridge [steps]
//        (runs only the engine's side, for profiling it alone)
#include "../tests/physics/peer/SceneEngine.h"
#include "../tests/physics/peer/SceneMaker.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>

namespace physics {
#include "../tests/physics/peer/SceneRunner.inc"
#include "PhysicsSceneTiming.inc"
}  // namespace physics
#include "PhysicsSceneBench.h"

std::vector<std::string> SceneNamed(const std::string& name, int steps)
{
    if (name == "chain") return scenes::Chain(steps);
    return scenes::Bridge(steps, 40, 100);
}

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--ours") == 0) {
        const Summary ours = Summarise(physics::TimeScene(SceneNamed(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000)));
        std::printf("mean %.1f us\n", ours.mean / 1e3);
        return 0;
    }
    const int steps = argc > 1 ? std::atoi(argv[1]) : 1000;
    for (const char* name : {"chain", "bridge"}) Report(name, SceneNamed(name, steps));
    return 0;
}
