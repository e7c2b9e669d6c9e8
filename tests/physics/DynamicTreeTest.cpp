// The dynamic tree and the broad-phase: structure after random churn,
// queries against a brute-force scan, the listed insertion and removal
// cases, and the pair search's buffering.
#include "core/Error.h"
#include "physics/engine/BroadPhase.h"
#include "support/PythonCheck.h"
#include "vm/RaiseCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace physics {
#include "physics/peer/TreeRunner.inc"
}  // namespace physics

namespace dynamic_tree_test {

using namespace physics;

namespace {

// Drives the tree and the broad-phase with boxes given by centre and half extents, unit squares by
// default. CheckSubtree walks the nodes recursively, and Collector and PairRecorder are the
// callbacks that gather what queries and pair searches report. One test writes a script of
// operations to a file, runs it through an external program and compares the output with that of
// RunTreeScript. The last two tests rely on CrowdedBroadPhase, which refuses allocations from the
// end of its constructor until it is destroyed or the refusal is lifted by hand.
b2AABB Box(float x, float y, float hx = 0.5f, float hy = 0.5f) { return {{x - hx, y - hy}, {x + hx, y + hy}}; }

// An exact comparison is right for unions, since a union takes its bounds unchanged from the
// children.
bool SameBox(const b2AABB& a, const b2AABB& b)
{
    return a.lowerBound == b.lowerBound && a.upperBound == b.upperBound;
}

// Every inner node is the union of its children, heights add up, parent
// links agree; returns the leaf count under the node.
int CheckSubtree(const b2DynamicTree& tree, int32_t index, int32_t parent)
{
    const b2TreeNode& node = tree.GetNode(index);
    EXPECT_EQ(node.parent, parent);
    if (node.IsLeaf()) {
        EXPECT_EQ(node.height, 0);
        return 1;
    }
    const b2TreeNode& c1 = tree.GetNode(node.child1);
    const b2TreeNode& c2 = tree.GetNode(node.child2);
    EXPECT_EQ(node.height, 1 + std::max(c1.height, c2.height));
    EXPECT_TRUE(SameBox(node.aabb, b2Combine(c1.aabb, c2.aabb)));
    EXPECT_LE(std::abs(c1.height - c2.height), 1) << "rotation keeps siblings within one level";
    // The leaf count lets the caller find leaves that were lost or that hang in the tree without
    // being live.
    return CheckSubtree(tree, node.child1, index) + CheckSubtree(tree, node.child2, index);
}

// Returning true keeps the query going to its end. The set makes the result independent of the
// order in which the tree visits its leaves.
struct Collector {
    bool QueryCallback(int32_t id)
    {
        ids.insert(id);
        return true;
    }
    std::set<int32_t> ids;
};

TEST(DynamicTree, RandomChurnKeepsStructureAndQueriesMatchBruteForce)
{
    b2DynamicTree tree;
    std::mt19937 random(71);
    std::uniform_real_distribution<float> place(-50, 50), size(0.05f, 2), step(-3, 3);
    std::map<int32_t, b2AABB> live;  // tight boxes of the leaves
    for (int i = 0; i < 10000; ++i) {
        // Below 50 leaves only insertion happens, so the pick below always has something to choose
        // from. After that, insertion, removal and moves are about equally likely.
        const int op = live.size() < 50 ? 0 : static_cast<int>(random() % 3);
        if (op == 0) {
            const b2AABB box = Box(place(random), place(random), size(random), size(random));
            live[tree.CreateProxy(box, nullptr)] = box;
        } else {
            auto it = std::next(live.begin(), static_cast<long>(random() % live.size()));
            if (op == 1) {
                tree.DestroyProxy(it->first);
                live.erase(it);
            } else {
                const b2Vec2 d(step(random), step(random));
                b2AABB box = it->second;
                // The box is shifted by the same d that is passed as the displacement. The map
                // takes the new tight box whether or not the tree had to move the leaf.
                box.lowerBound += d, box.upperBound += d;
                tree.MoveProxy(it->first, box, d);
                it->second = box;
            }
        }
        // The full check walks the whole tree, so it runs once in 500 rounds. The first is round
        // 0, with a single leaf as the root.
        if (i % 500 != 0) continue;
        ASSERT_EQ(CheckSubtree(tree, tree.GetRoot(), b2_nullNode), static_cast<int>(live.size()));
        // A binary tree with n leaves has n − 1 inner nodes; a higher count would mean that a
        // removal did not give its node back.
        ASSERT_EQ(tree.GetNodeCount(), static_cast<int32_t>(2 * live.size() - 1));
        for (int q = 0; q < 20; ++q) {
            const b2AABB query = Box(place(random), place(random), 5, 5);
            Collector found;
            tree.Query(&found, query);
            // The scan tests the fat boxes, as the tree does. The tight ones would leave out
            // leaves that the query rightly returns.
            std::set<int32_t> expected;
            for (const auto& [id, box] : live)
                if (b2TestOverlap(tree.GetFatAABB(id), query)) expected.insert(id);
            ASSERT_EQ(found.ids, expected);
        }
        // A fat box must enclose the tight one, or a query could miss a leaf that it really
        // overlaps.
        for (const auto& [id, box] : live) ASSERT_TRUE(b2Contains(tree.GetFatAABB(id), box));
    }
}

TEST(DynamicTree, InsertionAndRemovalCases)
{
    b2DynamicTree tree;
    const int32_t first = tree.CreateProxy(Box(0, 0), nullptr);
    EXPECT_EQ(tree.GetRoot(), first) << "the first leaf is the root, no inner node";
    EXPECT_EQ(tree.GetNodeCount(), 1);
    EXPECT_EQ(tree.GetNode(first).parent, b2_nullNode);

    const int32_t second = tree.CreateProxy(Box(3, 0), nullptr);
    // Read this reference before the next insertion, which may grow the pool and move its nodes.
    const b2TreeNode& root = tree.GetNode(tree.GetRoot());
    EXPECT_EQ(root.height, 1);
    EXPECT_EQ(root.child1, first);
    EXPECT_EQ(root.child2, second);

    // A third leaf midway costs the same either way: it goes to child2.
    const int32_t third = tree.CreateProxy(Box(1.5f, 0), nullptr);
    // The new inner node keeps the old leaf as child1 and takes the new one as child2.
    EXPECT_EQ(tree.GetNode(tree.GetNode(third).parent).child1, second);

    // The inner node made for the third leaf goes with it, and the second takes its place under
    // the root again.
    tree.DestroyProxy(third);
    EXPECT_EQ(tree.GetNode(tree.GetRoot()).child2, second);
    tree.DestroyProxy(second);
    EXPECT_EQ(tree.GetRoot(), first) << "the sibling of a root child becomes the root";
    EXPECT_EQ(tree.GetNode(first).parent, b2_nullNode);
    tree.DestroyProxy(first);
    EXPECT_EQ(tree.GetRoot(), b2_nullNode);
    EXPECT_EQ(tree.GetNodeCount(), 0);
}

TEST(DynamicTree, FullPoolDoublesAndKeepsIndices)
{
    b2DynamicTree tree;
    const int32_t capacity = tree.GetNodeCapacity();
    // Nodes are taken straight from the pool, without boxes, to fill it exactly. The indices come
    // out in order from 0, so the first node of the new half has the old capacity as its index.
    std::vector<int32_t> ids;
    while (tree.GetNodeCount() < capacity) ids.push_back(tree.AllocateNode());
    const int32_t next = tree.AllocateNode();
    EXPECT_EQ(tree.GetNodeCapacity(), 2 * capacity);
    EXPECT_EQ(next, capacity);
    for (int32_t i = 0; i < capacity; ++i) EXPECT_EQ(ids[i], i);
}

// Inserts and removes on both trees, then box queries: the reference's tree
// finds the same leaves as ours (moves are left out: the reference fattens
// moved boxes its own way).
TEST(DynamicTree, QueriesMatchTheReferenceTree)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-30, 30), size(0.05f, 2);
    std::vector<std::string> script;
    std::vector<int> live;
    char line[128];
    // The script names boxes by tag and not by tree index, so the two trees are free to number
    // their nodes differently.
    for (int tag = 0; tag < 3000; ++tag) {
        if (live.size() > 40 && random() % 3 == 0) {
            const size_t pick = random() % live.size();
            script.push_back("d " + std::to_string(live[pick]));
            live.erase(live.begin() + static_cast<long>(pick));
        }
        const float x = place(random), y = place(random), hx = size(random), hy = size(random);
        // Nine significant digits bring a float back exactly, so both programs read the same
        // boxes.
        std::snprintf(line, sizeof line, "c %d %.9g %.9g %.9g %.9g", tag, x - hx, y - hy, x + hx, y + hy);
        script.push_back(line);
        live.push_back(tag);
        // One query for every ten insertions, starting with tag 0: 300 in all, which is the number
        // of output lines expected below.
        if (tag % 10 != 0) continue;
        const float qx = place(random), qy = place(random);
        std::snprintf(line, sizeof line, "q %.9g %.9g %.9g %.9g", qx - 4, qy - 4, qx + 4, qy + 4);
        script.push_back(line);
    }
    const std::string path = PythonCheckFile("tree-script.txt");
    {
        // The block closes the file, and so flushes it, before the other program opens it.
        std::ofstream out(path);
        for (const std::string& l : script) out << l << '\n';
    }
    FILE* pipe = popen((std::string(RAVLIN_PHYSICS_PEER) + " --tree < " + path).c_str(), "r");
    std::string peer;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) peer.append(buffer, n);
    pclose(pipe);
    const std::string ours = RunTreeScript(script);
    // Without this, two empty outputs would compare as equal.
    EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), 300);
    EXPECT_EQ(ours, peer);
}

// The pointers are the user data given to CreateProxy, so the address of a tag identifies its
// proxy. A vector keeps repeated pairs visible.
struct PairRecorder {
    void AddPair(void* a, void* b) { pairs.emplace_back(a, b); }
    std::vector<std::pair<void*, void*>> pairs;
};

TEST(BroadPhase, OverlappingMovedProxiesPairOnceAndSmallMovesBufferNothing)
{
    b2BroadPhase bp;
    int a = 0, b = 0;
    const int32_t idA = bp.CreateProxy(Box(0, 0), &a);
    const int32_t idB = bp.CreateProxy(Box(0.5f, 0), &b);
    EXPECT_EQ(bp.GetMoveCount(), 2);
    PairRecorder recorder;
    bp.UpdatePairs(&recorder);
    ASSERT_EQ(recorder.pairs.size(), 1u) << "both moved and found each other: one pair";
    EXPECT_EQ(bp.GetMoveCount(), 0);

    // The box moves by 0.05, less than the margin, so the leaf stays where it is and no new search
    // is needed.
    bp.MoveProxy(idA, Box(0.05f, 0), {0.05f, 0});
    EXPECT_EQ(bp.GetMoveCount(), 0) << "inside the fat box";
    bp.MoveProxy(idB, Box(1.0f, 0), {0.5f, 0});
    EXPECT_EQ(bp.GetMoveCount(), 1);
    // Stretched ahead by twice the displacement, plus the margin.
    EXPECT_FLOAT_EQ(bp.GetFatAABB(idB).upperBound.x, 1.5f + b2_aabbExtension + 2 * 0.5f);
    // The trailing side, at 1.0 − 0.5, gets the margin alone, as the box moves to the right.
    EXPECT_FLOAT_EQ(bp.GetFatAABB(idB).lowerBound.x, 0.5f - b2_aabbExtension);

    // This proxy is still in the move buffer from the move above. An entry left behind would send
    // the next search to a node that has been freed.
    bp.DestroyProxy(idB);
    recorder.pairs.clear();
    bp.UpdatePairs(&recorder);
    EXPECT_TRUE(recorder.pairs.empty()) << "a destroyed proxy leaves the move buffer";
}

TEST(BroadPhase, ManyPairsGrowThePairBuffer)
{
    b2BroadPhase bp;
    std::vector<int> tags(100);
    // The outermost centres are 0.99 apart and the boxes are 1 wide, so each box overlaps all the
    // others: 100 · 99 / 2 = 4950 pairs.
    for (int i = 0; i < 100; ++i) bp.CreateProxy(Box(0.01f * i, 0), &tags[i]);
    PairRecorder recorder;
    bp.UpdatePairs(&recorder);
    EXPECT_EQ(recorder.pairs.size(), 100u * 99u / 2u);
    std::set<std::pair<void*, void*>> unique(recorder.pairs.begin(), recorder.pairs.end());
    EXPECT_EQ(unique.size(), recorder.pairs.size());
}

// Twenty proxies on one spot: 190 pairs, far more than the first pair
// buffer holds. Every allocation made after they exist is refused.
struct CrowdedBroadPhase {
    // The refusal starts after the proxies are made, so the tree and the move buffer can still
    // grow for them and only the pair search runs into it.
    CrowdedBroadPhase()
    {
        for (int& tag : tags) bp.CreateProxy(Box(0, 0), &tag);
        b2SetAllocRefusalForTesting([](int32_t) { return true; });
    }
    // The refusal is not tied to this object's broad-phase, so it has to be lifted here for the
    // code that runs afterwards.
    ~CrowdedBroadPhase() { b2SetAllocRefusalForTesting(nullptr); }
    b2BroadPhase bp;
    int tags[20] = {};
};

TEST(BroadPhase, APairBufferThatCannotGrowLosesNoPair)
{
    std::set<std::pair<void*, void*>> found;
    {
        ErrorQuietScope quiet;
        CrowdedBroadPhase crowd;
        PairRecorder recorder;
        crowd.bp.UpdatePairs(&recorder);
        EXPECT_TRUE(quiet.Failed()) << "the failure is raised";
        EXPECT_FALSE(recorder.pairs.empty()) << "the pairs found before it are made";
        EXPECT_LT(recorder.pairs.size(), 190u);
        EXPECT_GT(crowd.bp.GetMoveCount(), 0) << "the rest of the search waits for the next one";
        found.insert(recorder.pairs.begin(), recorder.pairs.end());

        // With allocation allowed again, the second search can grow the buffer and finish what the
        // first left over.
        b2SetAllocRefusalForTesting(nullptr);
        recorder.pairs.clear();
        crowd.bp.UpdatePairs(&recorder);
        // The set merges both searches, so a pair reported by each of them counts once. Twenty
        // proxies make 20 · 19 / 2 = 190.
        found.insert(recorder.pairs.begin(), recorder.pairs.end());
        EXPECT_EQ(crowd.bp.GetMoveCount(), 0);
    }
    EXPECT_EQ(found.size(), 190u);
}

// The allocation failure comes first; a program that goes on after it also
// hears that the pair buffer did not grow, with the capacity it asked for.
TEST(BroadPhase, APairBufferThatCannotGrowRaisesTheAllocationThenItsOwnError)
{
    const std::string raised = RaisedBy([] {
        ErrorHooks goOn;
        // Clearing the flag keeps the first error from ending the run, so that the code goes on to
        // raise the second.
        goOn.requestGameEnd = [] { g_ErrorState.gameEnding = false; };
        Error_SetHooks(goOn);
        CrowdedBroadPhase crowd;
        PairRecorder recorder;
        crowd.bp.UpdatePairs(&recorder);
    });
    // The 256 bytes are the 32 entries named in the second message, at 8 bytes each.
    const size_t memory = raised.find("Memory allocation failed: Attempting to allocate 256 bytes\n");
    const size_t pairs = raised.find(
        "Physics::Unable to allocate pair Buffer with capacity 32\nPlease reduce physics world complexity\n");
    EXPECT_NE(memory, std::string::npos) << raised;
    EXPECT_NE(pairs, std::string::npos) << raised;
    // The positions in the text give the order. A missing second message would be npos, the
    // largest value, and would pass here, which is why each is checked on its own first.
    EXPECT_LT(memory, pairs) << raised;
}

}  // namespace

}  // namespace dynamic_tree_test
