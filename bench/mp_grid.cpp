// mp_grid_path on a 1000 x 1000 grid with 20 % of its cells blocked, from
// one corner to the other, with and without diagonal steps: the grid's
// search (with its path and the marks cleared) beside a plain flat-array
// breadth-first search that also gathers the path (the floor) and
// Boost.Graph's breadth_first_search over the same cells as a graph built
// beforehand. The three path lengths are compared before timing.
#include "startup/Path.h"
#include "world/MPGrid.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int32_t kSide = 1000;

// The blocked cells, row by row (x + y * side), start and goal corners open.
const std::vector<uint8_t>& Blocked()
{
    static const std::vector<uint8_t> blocked = [] {
        std::vector<uint8_t> b(static_cast<size_t>(kSide) * kSide);
        std::mt19937 random(125);
        for (uint8_t& cell : b) cell = random() % 5 == 0;
        b.front() = b.back() = 0;
        return b;
    }();
    return blocked;
}

bool Open(int32_t x, int32_t y)
{
    return x >= 0 && x < kSide && y >= 0 && y < kSide && !Blocked()[static_cast<size_t>(y) * kSide + x];
}

MPGrid& Grid()
{
    static MPGrid* grid = [] {
        auto* g = new MPGrid(0, 0, kSide, kSide, 1, 1);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
                if (!Open(x, y)) g->Set(x, y, kCellBlocked);
        return g;
    }();
    return *grid;
}

// The steps from a cell: four orthogonal, then four diagonal ones that need
// both cells beside them open.
constexpr int32_t kSteps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {-1, -1}, {1, 1}, {1, -1}};

bool CanStep(int32_t x, int32_t y, int32_t k)
{
    const int32_t dx = kSteps[k][0], dy = kSteps[k][1];
    if (!Open(x + dx, y + dy)) return false;
    return k < 4 || (Open(x + dx, y) && Open(x, y + dy));
}

// The floor: distances in a flat array, a flat queue, then the way back.
int32_t FlatSearch(bool diagonal, std::vector<int32_t>& distance, std::vector<int32_t>& queue,
                   std::vector<int32_t>& way)
{
    const uint8_t* blocked = Blocked().data();
    auto open = [blocked](int32_t x, int32_t y) {
        return x >= 0 && x < kSide && y >= 0 && y < kSide && !blocked[y * kSide + x];
    };
    auto canStep = [&](int32_t x, int32_t y, int32_t k) {
        const int32_t dx = kSteps[k][0], dy = kSteps[k][1];
        return open(x + dx, y + dy) && (k < 4 || (open(x + dx, y) && open(x, y + dy)));
    };
    std::fill(distance.begin(), distance.end(), -1);
    const int32_t goal = kSide * kSide - 1;
    size_t head = 0;
    queue.clear();
    queue.push_back(0);
    distance[0] = 0;
    const int32_t steps = diagonal ? 8 : 4;
    while (head < queue.size() && distance[goal] < 0) {
        const int32_t a = queue[head++];
        const int32_t x = a % kSide, y = a / kSide;
        for (int32_t k = 0; k < steps; ++k) {
            const int32_t n = a + kSteps[k][0] + kSteps[k][1] * kSide;
            if (!canStep(x, y, k) || distance[n] >= 0) continue;
            distance[n] = distance[a] + 1;
            queue.push_back(n);
        }
    }
    way.clear();
    for (int32_t at = goal; distance[goal] >= 0;) {
        way.push_back(at);
        if (at == 0) break;
        const int32_t x = at % kSide, y = at / kSide;
        for (int32_t k = 0; k < steps; ++k) {
            const int32_t n = at + kSteps[k][0] + kSteps[k][1] * kSide;
            if (canStep(x, y, k) && distance[n] == distance[at] - 1) {
                at = n;
                break;
            }
        }
    }
    return distance[goal];
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;

const Graph& CellGraph(bool diagonal)
{
    static Graph graphs[2];
    Graph& g = graphs[diagonal];
    if (boost::num_vertices(g) > 0) return g;
    g = Graph(static_cast<size_t>(kSide) * kSide);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            // Each edge once: towards the right and downwards (and the
            // diagonals that go right).
            const int32_t forward[] = {1, 3, 4, 6, 7};
            for (int32_t k : forward) {
                if ((k >= 4 && !diagonal) || !Open(x, y) || !CanStep(x, y, k)) continue;
                boost::add_edge(static_cast<size_t>(y) * kSide + x,
                                static_cast<size_t>(y + kSteps[k][1]) * kSide + x + kSteps[k][0], g);
            }
        }
    }
    return g;
}

int32_t BoostSearch(bool diagonal, std::vector<int32_t>& distance)
{
    const Graph& g = CellGraph(diagonal);
    std::fill(distance.begin(), distance.end(), -1);
    distance[0] = 0;
    boost::breadth_first_search(
        g, boost::vertex(0, g),
        boost::visitor(boost::make_bfs_visitor(boost::record_distances(distance.data(), boost::on_tree_edge()))));
    return distance.back();
}

int32_t GridSearch(bool diagonal, CPath& path)
{
    return Grid().FindPath(&path, 0, 0, kSide - 1, kSide - 1, diagonal) ? path.count - 1 : -1;
}

// The three lengths agree before anything is timed.
void CheckLengths()
{
    for (bool diagonal : {false, true}) {
        std::vector<int32_t> distance(static_cast<size_t>(kSide) * kSide), queue, way;
        CPath path;
        const int32_t flat = FlatSearch(diagonal, distance, queue, way);
        const int32_t boost = BoostSearch(diagonal, distance);
        const int32_t grid = GridSearch(diagonal, path);
        if (flat <= 0 || flat != boost || flat != grid || static_cast<int32_t>(way.size()) != flat + 1) {
            fprintf(stderr, "lengths differ (diagonal %d): flat %d, boost %d, grid %d\n", diagonal, flat, boost, grid);
            exit(1);
        }
    }
}

void BM_GridPath(benchmark::State& state)
{
    const bool diagonal = state.range(0);
    CPath path;
    for (auto _ : state) benchmark::DoNotOptimize(GridSearch(diagonal, path));
}

void BM_FlatBFS(benchmark::State& state)
{
    const bool diagonal = state.range(0);
    std::vector<int32_t> distance(static_cast<size_t>(kSide) * kSide), queue, way;
    queue.reserve(distance.size());
    for (auto _ : state) benchmark::DoNotOptimize(FlatSearch(diagonal, distance, queue, way));
}

void BM_BoostBFS(benchmark::State& state)
{
    const bool diagonal = state.range(0);
    std::vector<int32_t> distance(static_cast<size_t>(kSide) * kSide);
    CellGraph(diagonal);
    for (auto _ : state) benchmark::DoNotOptimize(BoostSearch(diagonal, distance));
}

BENCHMARK(BM_GridPath)->ArgName("diagonal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatBFS)->ArgName("diagonal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostBFS)->ArgName("diagonal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    CheckLengths();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
