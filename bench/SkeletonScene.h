// The skeleton the skeleton benchmarks pose: bones in chains of five hanging
// off the root like a fan, every bone keyed by two animations ("a" rotates
// and translates, "b" rotates and scales), and optionally one mesh per chain
// (a 4 x 4 grid whose vertices are weighted to two neighbouring bones of the
// chain) on a one-region atlas. Included by the skeleton benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace skeleton_scene {

constexpr int kChainBones = 5, kGrid = 4;
constexpr int kGridVertices = kGrid * kGrid;
constexpr int kGridTriangleVertices = (kGrid - 1) * (kGrid - 1) * 6;

// The atlas of the meshes: one page, one region "r".
constexpr char kAtlas[] = "page.png\nsize: 64,64\nr\n  bounds: 0,0,64,64\n";

// The bone a grid row's vertices hang from (their second bone is the one
// before it).
inline int GridBone(int chain, int row)
{
    return 1 + chain * kChainBones + (row * 4) / kGrid;
}

inline std::string MeshJson(int chain)
{
    std::string uvs, vertices, triangles;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            const int bone = GridBone(chain, y);
            const std::string sep = uvs.empty() ? "" : ",";
            uvs += sep + std::to_string(x / 3.0) + "," + std::to_string(y / 3.0);
            vertices += sep + "2," + std::to_string(bone) + "," + std::to_string(x * 4) + "," + std::to_string(y * 4) +
                        ",0.6," + std::to_string(bone - 1) + "," + std::to_string(x * 4) + "," +
                        std::to_string(y * 4 - 10) + ",0.4";
            if (x + 1 < kGrid && y + 1 < kGrid) {
                const int i = y * kGrid + x;
                triangles += std::string(triangles.empty() ? "" : ",") + std::to_string(i) + "," +
                             std::to_string(i + 1) + "," + std::to_string(i + kGrid) + "," + std::to_string(i + 1) +
                             "," + std::to_string(i + kGrid + 1) + "," + std::to_string(i + kGrid);
            }
        }
    return R"("m)" + std::to_string(chain) + R"(":{"m)" + std::to_string(chain) +
           R"(":{"type":"mesh","path":"r","width":12,"height":12,"hull":12,"uvs":[)" + uvs + "],\"triangles\":[" +
           triangles + "],\"vertices\":[" + vertices + "]}}";
}

// "b7" for ("b", 7); built by appending (a prefix joined by + warns falsely
// in some compilers).
inline std::string Named(const char* prefix, int i)
{
    std::string name(prefix);
    name += std::to_string(i);
    return name;
}

// `bones` bones, the first `meshes` chains carrying a mesh each.
inline std::string SkeletonText(int bones, int meshes)
{
    std::string list = R"({"name":"root"})", slots, skin, a, b;
    for (int i = 1; i < bones; ++i) {
        const std::string name = Named("b", i);
        const std::string parent = i % kChainBones == 1 ? "root" : Named("b", i - 1);
        list += R"(,{"name":")" + name + R"(","parent":")" + parent + R"(","length":10,"x":)" +
                std::to_string(5 + i % 7) + R"(,"rotation":)" + std::to_string(i * 13 % 360) + "}";
        const std::string sep = i > 1 ? "," : "";
        a += sep + "\"" + name +
             R"(":{"rotate":[{"value":10},{"time":1,"value":80}],"translate":[{"x":1},{"time":1,"x":3}]})";
        b += sep + "\"" + name +
             R"(":{"rotate":[{"value":-40},{"time":0.5,"value":20}],"scale":[{"x":1.2},{"time":0.5,"x":0.8}]})";
    }
    for (int c = 0; c < meshes; ++c) {
        const std::string sep = c ? "," : "";
        slots += sep + R"({"name":"m)" + std::to_string(c) + R"(","bone":"b)" + std::to_string(1 + c * kChainBones) +
                 R"(","attachment":"m)" + std::to_string(c) + "\"}";
        skin += sep + MeshJson(c);
    }
    const std::string skins = meshes ? R"(,"skins":[{"name":"default","attachments":{)" + skin + "}}]" : "";
    return R"({"bones":[)" + list + R"(],"slots":[)" + slots + "]" + skins + R"(,"animations":{"a":{"bones":{)" + a +
           R"(}},"b":{"bones":{)" + b + "}}}}";
}

// The counters of a benchmark that poses or draws `skeletons` skeletons an
// iteration: microseconds a skeleton-frame and allocations a frame.
inline void PerSkeletonFrame(benchmark::State& state, int64_t allocations, int skeletons)
{
    const double frames = static_cast<double>(state.iterations());
    state.counters["us_per_skeleton_frame"] =
        benchmark::Counter(frames * skeletons, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
    state.counters["allocations_per_frame"] = static_cast<double>(allocations) / frames;
}

}  // namespace skeleton_scene
