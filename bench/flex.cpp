// Flex layout of an 11k-node tree (fan-out 10, depth 4, fixed-size leaves
// measured by a callback): a full layout, beside the floor of a recursive
// walk that writes four floats per node; a relayout after one leaf
// changes; and a relayout with nothing changed. Counters give the measure
// calls per layout; the summary gives the time per node beside its goal.
#include "MedianSummary.h"

#include "flex/engine/FlexCalculate.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Each benchmark builds its own tree, lays it out or walks it in the timed loop, and reads this
// counter, which the leaves' callback raises. The relayout benchmarks do one layout before timing
// starts and zero the counter after it, so it holds just the calls made by relayouts. The main
// function runs everything through a reporter that keeps medians and derives the cost per node
// from them.
int g_measureCalls = 0;

// Ignores the offered sizes and modes, so the time measured is the engine's and not that of text
// or image measuring.
FlexSize MeasureLeaf(FlexNode*, float, FlexMeasureMode, float, FlexMeasureMode)
{
    ++g_measureCalls;
    return {12, 8};
}

// Holds 1 + 10 + 100 + 1000 + 10000 = 11,111 nodes, listed parent before child.
struct BenchTree {
    std::vector<FlexNode*> nodes;
    FlexNode* root = nullptr;
    // Every leaf built overwrites this, so it ends as the last one: a path of four ancestors lies
    // above it.
    FlexNode* someLeaf = nullptr;

    BenchTree()
    {
        root = Build(nullptr, 0);
        root->SetWidth(2000);
        root->SetHeight(2000);
    }
    ~BenchTree()
    {
        // Walks the list backwards, so children are freed before their parents.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            FlexNode_Free(*it);
        }
    }

    FlexNode* Build(FlexNode* parent, int depth)
    {
        FlexNode* node = FlexNode_New();
        nodes.push_back(node);
        if (parent) {
            parent->InsertChild(node, parent->children.size());
        }
        // Leaves get a measure function and no children; their grow factor and margin are set by
        // the caller once this returns.
        if (depth == 4) {
            node->SetMeasureFunction(MeasureLeaf);
            someLeaf = node;
            return node;
        }
        // The direction alternates by level: rows at depth 0 and 2, columns at 1 and 3.
        node->SetEnum(node->style.flexDirection, depth % 2 ? FlexDirection::Column : FlexDirection::Row);
        node->SetPadding(FlexEdge::All, 1);
        for (int i = 0; i < 10; ++i) {
            FlexNode* child = Build(node, depth + 1);
            // The ten children get 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, a sum of 9, so four keep their
            // base size and six compete for free space.
            child->SetFlexGrow(static_cast<float>(i % 3));
            child->SetMargin(FlexEdge::All, 1);
        }
        return node;
    }
};

void Walk(FlexNode* node, float x)
{
    node->layout.position[0] = x;
    node->layout.position[1] = x;
    node->layout.width = x;
    node->layout.height = x;
    for (FlexNode* child : node->children) {
        Walk(child, x + 1);
    }
}

void BM_FlexFullLayout(benchmark::State& state)
{
    BenchTree tree;
    g_measureCalls = 0;
    for (auto _ : state) {
        // Setting the flags is part of the timed iteration.
        for (FlexNode* node : tree.nodes) {
            node->isDirty = true;  // everything is laid out again
        }
        FlexNode_CalculateLayout(tree.root, kFlexUndefined, kFlexUndefined, FlexLayoutDirection::LTR);
    }
    state.counters["nodes"] = static_cast<double>(tree.nodes.size());
    // An average per layout, since the counter runs over all iterations of this call.
    state.counters["measure_calls"] = static_cast<double>(g_measureCalls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FlexFullLayout)->Unit(benchmark::kMillisecond);

void BM_FlexFloorWalk(benchmark::State& state)
{
    BenchTree tree;
    for (auto _ : state) {
        Walk(tree.root, 0);
        // Makes the compiler treat the written floats as read, so the stores can't be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FlexFloorWalk)->Unit(benchmark::kMillisecond);

void BM_FlexRelayoutOneLeaf(benchmark::State& state)
{
    BenchTree tree;
    FlexNode_CalculateLayout(tree.root, kFlexUndefined, kFlexUndefined, FlexLayoutDirection::LTR);
    g_measureCalls = 0;
    for (auto _ : state) {
        // Marking is timed together with the layout it causes.
        tree.someLeaf->MarkDirty();
        FlexNode_CalculateLayout(tree.root, kFlexUndefined, kFlexUndefined, FlexLayoutDirection::LTR);
    }
    state.counters["measure_calls"] = static_cast<double>(g_measureCalls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FlexRelayoutOneLeaf)->Unit(benchmark::kMicrosecond);

void BM_FlexRelayoutUnchanged(benchmark::State& state)
{
    BenchTree tree;
    FlexNode_CalculateLayout(tree.root, kFlexUndefined, kFlexUndefined, FlexLayoutDirection::LTR);
    g_measureCalls = 0;
    for (auto _ : state) {
        // No node is touched between layouts, so this times how fast the engine finds that nothing
        // needs doing.
        FlexNode_CalculateLayout(tree.root, kFlexUndefined, kFlexUndefined, FlexLayoutDirection::LTR);
    }
    state.counters["measure_calls"] = static_cast<double>(g_measureCalls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FlexRelayoutUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!MedianSummary_Initialize(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    MedianSummary_PrintMachine();
    // Without a result for this benchmark, as when a filter leaves it out, the summary line is
    // skipped.
    if (const MedianReporter::Median* full = reporter.Find("BM_FlexFullLayout")) {
        const double nodes = full->counters.at("nodes");
        // The benchmark reports in milliseconds, hence the factor 1000: 11.111 ms over 11,111
        // nodes prints as 1.00 us a node.
        std::printf("Flex full layout: %.2f us a node over %.0f nodes (goal <= 2 us), %.0f measure calls a layout\n",
                    full->cpuTime * 1000 / nodes, nodes, full->counters.at("measure_calls"));
    }
    benchmark::Shutdown();
    return 0;
}
