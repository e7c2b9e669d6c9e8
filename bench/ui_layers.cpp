// UI layer layouts: a view-space layer of 200 nodes whose leaves hold text
// elements, laid out for two views per frame (every leaf re-measured from
// its text each time), beside the engine's layout of the same tree with
// fixed-size leaves; and the call cost of each flexpanel built-in.
#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "flex/FlexPanelBuiltins.h"
#include "flex/FlexPanelNodes.h"
#include "flex/UILayer.h"
#include "flex/engine/FlexCalculate.h"
#include "layers/Layer.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// Times layout of a three-level flex tree twice per frame, once with text leaves in a UI layer and
// once with leaves of constant size, so the gap shows what the layer and text measuring add. It
// also times flexpanel built-ins one by one. Those benchmarks are registered by a static
// initializer before main, which also prepares the thread and garbage collector for the whole
// program.
constexpr int kBranches = 20, kLeaves = 9;  // 1 + 20 + 180 = 201 nodes

// Containers as the UILR reader makes them: a row of columns of leaves.
UILayerContainer* AddContainer(UILayerNode* parent)
{
    // The parent must already have its flex node, since the new one is attached to it;
    // FlexPanel_CreateNode is what gives a UI node its own.
    auto* c = new UILayerContainer;
    FlexNode* n = FlexPanel_CreateNode(c);
    // Inserting at the current child count appends, which keeps children in creation order.
    parent->flexNode->InsertChild(n, parent->flexNode->children.size());
    n->SetPadding(FlexEdge::All, 1);
    return c;
}

// Owns a room and a UI layer and fills the layer with 20 columns of 9 text leaves. The world keeps
// a pointer to the room member, so the object must stay in place; its one user makes it static.
struct TextLayer {
    CRoom room;
    CUILayer ui;

    TextLayer()
    {
        LayerPool_Prepare();
        // Set before CreateRoomLayer at the end, which needs a current room to work in.
        g_World.room = &room;
        FlexPanel_CreateNode(&ui);
        ui.mode = 2;
        ui.flexNode->SetEnum(ui.flexNode->style.flexDirection, FlexDirection::Row);
        for (int b = 0; b < kBranches; ++b) {
            UILayerContainer* column = AddContainer(&ui);
            for (int l = 0; l < kLeaves; ++l) {
                UILayerContainer* leaf = AddContainer(column);
                auto e = std::make_unique<UILayerElement>();
                e->kind = UIElementKind::Text;
                UITextData d;
                // Numbers the leaves across columns, from 0 to 19 * 9 + 8 = 179, so no two texts
                // are equal.
                d.text = "score " + std::to_string(b * kLeaves + l);
                d.colour = 0xFFFFFFFF;
                e->data = std::move(d);
                leaf->elements.push_back(std::move(e));
            }
        }
        ui.CreateRoomLayer(1);
    }
};

void BM_TextLayerTwoViews(benchmark::State& state)
{
    static TextLayer layer;
    for (auto _ : state) {
        // One iteration is one frame with two views. The areas differ in size, so the second
        // layout is asked a different question from the first.
        layer.ui.Layout({0, 0, 640, 480}, kUIAreaView);
        layer.ui.Layout({0, 0, 320, 240}, kUIAreaView);
        benchmark::DoNotOptimize(layer.ui.flexNode->layout.width);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextLayerTwoViews)->Unit(benchmark::kMicrosecond);

// Ignores the space offered and always answers 48 x 12, leaving almost nothing but the engine's
// own layout work to time.
FlexSize FixedLeaf(FlexNode*, float, FlexMeasureMode, float, FlexMeasureMode) { return {48, 12}; }

// Rebuilds the same shape without UI objects: a row of 20 columns with 9 leaves each and padding
// 1. Leaves are kept in a separate list so they can be marked without walking the tree.
void BM_FixedLeavesTwoLayouts(benchmark::State& state)
{
    FlexNode* root = FlexNode_New();
    root->SetEnum(root->style.flexDirection, FlexDirection::Row);
    std::vector<FlexNode*> leaves;
    for (int b = 0; b < kBranches; ++b) {
        FlexNode* column = FlexNode_New();
        column->SetPadding(FlexEdge::All, 1);
        root->InsertChild(column, root->children.size());
        for (int l = 0; l < kLeaves; ++l) {
            FlexNode* leaf = FlexNode_New();
            leaf->SetPadding(FlexEdge::All, 1);
            leaf->SetMeasureFunction(FixedLeaf);
            column->InsertChild(leaf, column->children.size());
            leaves.push_back(leaf);
        }
    }
    for (auto _ : state) {
        for (int size : {640, 320}) {
            for (FlexNode* leaf : leaves) leaf->MarkDirty();  // as the UI layer re-measures every leaf
            // Heights follow from the widths, 640 giving 480 and 320 giving 240, the same two
            // areas the text layer uses.
            FlexNode_CalculateLayout(root, static_cast<float>(size), static_cast<float>(size * 3 / 4),
                                     FlexLayoutDirection::LTR);
        }
        benchmark::DoNotOptimize(root->layout.width);
    }
}
BENCHMARK(BM_FixedLeavesTwoLayouts)->Unit(benchmark::kMicrosecond);

// Tree-changing built-ins are measured as a create-and-delete pair.
bool Skipped(const char* name)
{
    // These would change or use up the tree that BM_BuiltinCall reuses for every call, so repeated
    // calls would not measure the same thing. A new built-in of that sort belongs in this list.
    for (const char* s : {"flexpanel_create_node", "flexpanel_delete_node", "flexpanel_node_insert_child",
                          "flexpanel_node_remove_child", "flexpanel_node_remove_all_children",
                          "flexpanel_node_set_measure_function"})
        if (std::strcmp(name, s) == 0) return true;
    return false;
}

RValue Number(double v) { return RValue{{v}, 0, RV_NUMBER}; }

// Calls any flexpanel built-in with the same four arguments: a node handle, 0, 10 and 1. The node
// gets one child, so index 0 names an existing one.
void BM_BuiltinCall(benchmark::State& state, int32_t id)
{
    FlexNode* node = FlexPanel_CreateNode(nullptr);
    node->InsertChild(FlexPanel_CreateNode(nullptr), 0);
    RValue args[4] = {RValue{}, Number(0), Number(10), Number(1)};
    args[0].kind = RV_REF;
    // Scripts refer to a node by a handle made from its record id, not by pointer.
    args[0].i64 = RefKind_MakeHandle(REFKIND_FLEXPANEL, FlexPanel_Record(node)->id);
    for (auto _ : state) {
        RValue result = Number(0);
        Function_Call(id, result, nullptr, nullptr, 4, args);
        // Freed on each pass because a built-in may return a value that holds memory.
        RValue_Free(&result);
    }
    FlexPanel_FreeNode(node, true);
}

void BM_CreateAndDelete(benchmark::State& state)
{
    int32_t create = -1, remove = -1;
    Function_Find("flexpanel_create_node", &create);
    Function_Find("flexpanel_delete_node", &remove);
    for (auto _ : state) {
        RValue node = Number(0);
        Function_Call(create, node, nullptr, nullptr, 0, nullptr);
        RValue ignored = Number(0);
        // The handle just returned by the create call is the only argument of the delete call, so
        // each pass removes the node it made.
        Function_Call(remove, ignored, nullptr, nullptr, 1, &node);
    }
}

const bool g_registered = [] {
    Thread_MarkMainThread();
    GC_SetMultithreaded(false);
    GC_CreateRootHolder();
    // The count is taken before the flexpanel functions are added, so the ids from first up to the
    // new count are exactly those added by the next call.
    const int32_t first = Function_Count();
    InitFlexPanelFunctions();
    for (int32_t id = first; id < Function_Count(); ++id) {
        const char* name = Function_GetEntry(id)->name;
        if (!Skipped(name)) benchmark::RegisterBenchmark(name, BM_BuiltinCall, id);
    }
    benchmark::RegisterBenchmark("flexpanel_create_node+delete_node", BM_CreateAndDelete);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
