// The collision tree: a table of the cases its users rely on, then long
// random runs against a brute-force scan (and, for rectangle searches,
// against python3-rtree on the logged run).
#include "spatial/CollisionTreeModel.h"
#include "world/CollisionTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace collision_tree_test {

namespace {

void* Data(int id) { return reinterpret_cast<void*>((static_cast<uintptr_t>(id) + 1) * 16); }

bool Never(void*, void*)
{
    ADD_FAILURE() << "called back";
    return true;
}

std::unique_ptr<CCollisionTree> TreeOf(const std::vector<CollisionRect>& rects)
{
    auto tree = std::make_unique<CCollisionTree>();
    for (size_t i = 0; i < rects.size(); ++i) tree->Insert(rects[i], Data(static_cast<int>(i)));
    return tree;
}

int CountAll(CCollisionTree& tree) { return tree.Search(-1e9f, -1e9f, 1e9f, 1e9f, nullptr, nullptr); }

// The child of the root whose leaf holds data, or -1.
int BranchHolding(const CCollisionTree& tree, void* data)
{
    const CollisionNode* root = tree.Root();
    for (int i = 0; i < root->count; ++i) {
        const CollisionNode* leaf = root->branches[i].child;
        for (int j = 0; j < leaf->count; ++j)
            if (leaf->branches[j].data == data) return i;
    }
    return -1;
}

bool SameRect(const CollisionRect& a, const CollisionRect& b)
{
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

// Seven entries whose split leaves two leaves covering a and b.
std::vector<CollisionRect> TwoClusters(const CollisionRect& a, const CollisionRect& b)
{
    return {a,
            {a.minX, a.minY, a.minX + 1, a.minY + 1},
            {a.maxX - 1, a.maxY - 1, a.maxX, a.maxY},
            {a.minX, a.maxY - 1, a.minX + 1, a.maxY},
            b,
            {b.minX, b.minY, b.minX + 1, b.minY + 1},
            {b.maxX - 1, b.maxY - 1, b.maxX, b.maxY}};
}

void EmptyTreeFindsNothing()
{
    CCollisionTree tree;
    EXPECT_EQ(0, tree.Search(-100, -100, 100, 100, Never, nullptr));
    int count = 0;
    EXPECT_TRUE(tree.SearchSegment(nullptr, {0, 0, 10, 10}, &count, nullptr, nullptr));
    EXPECT_EQ(0, count);
}

void EdgeAndCornerContactCount()
{
    CCollisionTree tree;
    tree.Insert({10, 10, 20, 20}, Data(0));
    const float beyond = std::nextafter(20.0f, 30.0f);
    const struct {
        CollisionRect query;
        int found;
    } cases[] = {
        {{20, 12, 30, 14}, 1},      // right edge
        {{0, 20, 10, 30}, 1},       // bottom-left corner
        {{20, 20, 25, 25}, 1},      // bottom-right corner
        {{15, 15, 15, 15}, 1},      // a point inside
        {{beyond, 0, 30, 30}, 0},   // just past the right edge
        {{0, beyond, 30, 30}, 0},   // just past the bottom edge
        {{0, 0, 9.99f, 30}, 0},     // short of the left edge
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.found, tree.Search(c.query.minX, c.query.minY, c.query.maxX, c.query.maxY, nullptr, nullptr))
            << c.query.minX << " " << c.query.minY << " " << c.query.maxX << " " << c.query.maxY;
}

void NullCallbackCountsAndStopCounts()
{
    std::vector<CollisionRect> rects;
    for (int i = 0; i < 40; ++i) rects.push_back({i * 10.0f, 0, i * 10.0f + 5, 5});
    auto tree(TreeOf(rects));
    EXPECT_EQ(11, tree->Search(100, 0, 200, 1, nullptr, nullptr));
    int calls = 0;
    const auto stopAtThird = [](void*, void* context) { return ++*static_cast<int*>(context) < 3; };
    EXPECT_EQ(3, tree->Search(100, 0, 200, 1, stopAtThird, &calls));
    EXPECT_EQ(3, calls);
}

void SeventhInsertionSplitsTheRoot()
{
    CCollisionTree tree;
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(tree.Insert({i * 7.0f, 0, i * 7.0f + 3, 3}, Data(i)));
    EXPECT_EQ(0, tree.Root()->level);
    EXPECT_EQ(6, tree.Root()->count);
    EXPECT_TRUE(tree.Insert({3, 50, 9, 60}, Data(6)));
    const CollisionNode* root = tree.Root();
    ASSERT_EQ(1, root->level);
    ASSERT_EQ(2, root->count);
    int total = 0;
    for (int i = 0; i < 2; ++i) {
        const CollisionNode* child = root->branches[i].child;
        EXPECT_EQ(0, child->level);
        EXPECT_GE(child->count, 2);
        EXPECT_LE(child->count, 5);
        EXPECT_TRUE(SameRect(CCollisionTree::NodeCover(child), root->branches[i].rect));
        total += child->count;
    }
    EXPECT_EQ(7, total);
}

void StaleRectangleThenRootCover()
{
    std::vector<CollisionRect> rects;
    for (int i = 0; i < 60; ++i) {
        const float x = (i % 8) * 40.0f, y = (i / 8) * 40.0f;
        rects.push_back({x, y, x + 8, y + 8});
    }
    auto tree(TreeOf(rects));
    ASSERT_GT(tree->Root()->level, 0);
    // Entry 9 moved away without the tree hearing of it: its old place is
    // not where anyone looks now.
    EXPECT_TRUE(tree->Remove({1000, 1000, 1010, 1010}, Data(9)));
    EXPECT_EQ(60, CountAll(*tree));
    EXPECT_FALSE(tree->Remove(CCollisionTree::NodeCover(tree->Root()), Data(9)));
    EXPECT_EQ(59, CountAll(*tree));
    EXPECT_EQ(0, tree->Search(40, 40, 48, 48, nullptr, nullptr));
    // Gone is gone: a second removal finds nothing anywhere.
    EXPECT_TRUE(tree->Remove(CCollisionTree::NodeCover(tree->Root()), Data(9)));
}

void LastChildBecomesTheRoot()
{
    CCollisionTree tree;
    for (int i = 0; i < 7; ++i) tree.Insert({i * 10.0f, 0, i * 10.0f + 5, 5}, Data(i));
    ASSERT_EQ(1, tree.Root()->level);
    int removed = 0;
    while (tree.Root()->level > 0) {
        ASSERT_LT(removed, 7);
        EXPECT_FALSE(tree.Remove({removed * 10.0f, 0, removed * 10.0f + 5, 5}, Data(removed)));
        ++removed;
    }
    EXPECT_EQ(7 - removed, tree.Root()->count);
    EXPECT_EQ(7 - removed, CountAll(tree));
    // Only the root is in use; the old root and the emptied leaf are free.
    EXPECT_EQ(1, tree.Pool().NodesMade() - tree.Pool().FreeCount());
}

void EqualGrowthPrefersTheSmallerBranch()
{
    // A new entry at x = 15 grows either cluster's cover by 50; the smaller
    // cluster takes it, first branch or second.
    const CollisionRect small{0, 0, 10, 10}, large{20, 0, 40, 10};
    std::vector<int> smallBranch;
    for (const bool smallFirst : {true, false}) {
        auto tree(TreeOf(smallFirst ? TwoClusters(small, large) : TwoClusters(large, small)));
        ASSERT_EQ(2, tree->Root()->count);
        smallBranch.push_back(SameRect(small, tree->Root()->branches[0].rect) ? 0 : 1);
        tree->Insert({15, 0, 15, 10}, Data(99));
        EXPECT_EQ(smallBranch.back(), BranchHolding(*tree, Data(99))) << "small first: " << smallFirst;
    }
    EXPECT_NE(smallBranch[0], smallBranch[1]);
}

void FullTieKeepsTheEarlierBranch()
{
    auto tree(TreeOf(TwoClusters({20, 0, 30, 10}, {0, 0, 10, 10})));
    ASSERT_EQ(2, tree->Root()->count);
    tree->Insert({15, 0, 15, 10}, Data(99));
    EXPECT_EQ(0, BranchHolding(*tree, Data(99)));
}

void SegmentMaxEdgesReachOneUnitOut()
{
    const CollisionRect box{10, 10, 20, 20};
    const struct {
        CollisionSegment segment;
        bool hits;
    } cases[] = {
        {{20.5f, 0, 0, 30}, true},    // vertical, half a unit past max x, entering from above
        {{20.5f, 30, 0, -30}, true},  // the same, from below
        {{20.5f, 12, 0, 2}, true},    // inside the extra strip
        {{21, 0, 0, 30}, false},      // one unit out
        {{0, 20.5f, 40, 0}, true},    // horizontal, half a unit past max y
        {{0, 21, 40, 0}, false},
        {{20.5f, 15, 10, 0}, true},   // starting in the strip, going right
        {{0, 0, 9.5f, 30}, false},    // ends short of min x
        {{0, 0, 30, 30}, true},       // the diagonal
        {{0, 25, 30, 0}, false},      // passes below
        {{5, 30, 20, -30}, true},     // crosses the bottom-left corner
    };
    for (const auto& c : cases) {
        const CollisionSegment& s = c.segment;
        SCOPED_TRACE(testing::Message() << s.x << " " << s.y << " " << s.dx << " " << s.dy);
        EXPECT_EQ(c.hits, CollisionSegment_Hits(s, box));
        CCollisionTree tree;
        for (int i = 0; i < 12; ++i) tree.Insert({i * 100.0f + 500, 500, i * 100.0f + 510, 510}, Data(i));
        tree.Insert(box, Data(50));
        int count = 0;
        EXPECT_TRUE(tree.SearchSegment(nullptr, s, &count, nullptr, nullptr));
        EXPECT_EQ(c.hits ? 1 : 0, count);
    }
}

void NodeAfter1024OpensASecondBlock()
{
    CollisionNodePool pool;
    for (int i = 0; i < CollisionNodePool::kNodesPerBlock; ++i) pool.Alloc();
    EXPECT_EQ(1, pool.BlockCount());
    const CollisionNode* node = pool.Alloc();
    EXPECT_EQ(2, pool.BlockCount());
    EXPECT_EQ(0, node->count);
    EXPECT_EQ(-1, node->level);
    // The tree's own pool grows the same way, and loses no node doing so.
    CollisionTreeModel model(6000);
    for (int i = 0; model.Tree().Pool().NodesMade() <= CollisionNodePool::kNodesPerBlock; ++i)
        model.Insert(i, {(i % 70) * 30.0f, (i / 70) * 30.0f, (i % 70) * 30.0f + 20, (i / 70) * 30.0f + 20});
    EXPECT_EQ(2, model.Tree().Pool().BlockCount());
    EXPECT_EQ("", model.CheckInvariants());
}

void RemoveInsertCyclesReuseNodes()
{
    CollisionNodePool pool;
    CollisionNode* first = pool.Alloc();
    pool.Alloc();
    pool.Free(first);
    EXPECT_EQ(first, pool.Alloc());
    EXPECT_EQ(2, pool.NodesMade());

    CollisionTreeModel model(600);
    std::mt19937 random(5);
    const auto next = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto somewhere = [&] {
        const float x = float(next(2000)), y = float(next(2000));
        return CollisionRect{x, y, x + 10, y + 10};
    };
    for (int i = 0; i < 500; ++i) model.Insert(i, somewhere());
    // Nodes are made only when none is free: never many more than were
    // ever in use at once (a removal holds a few back while it reinserts).
    const CollisionNodePool& treePool = model.Tree().Pool();
    int64_t peakInUse = 0;
    for (int i = 0; i < 20000; ++i) {
        const int id = next(500);
        model.Remove(id);
        model.Insert(id, somewhere());
        peakInUse = std::max(peakInUse, treePool.NodesMade() - treePool.FreeCount());
    }
    EXPECT_EQ("", model.CheckInvariants());
    EXPECT_LE(treePool.NodesMade(), peakInUse + 8);
}

void NestedSearchKeepsTheFlag()
{
    CCollisionTree tree;
    for (int i = 0; i < 3; ++i) tree.Insert({0, 0, 10, 10}, Data(i));
    const auto nested = [](void*, void* context) {
        auto* t = static_cast<CCollisionTree*>(context);
        t->Search(0, 0, 1, 1, nullptr, nullptr);
        EXPECT_TRUE(t->Searching());
        return true;
    };
    EXPECT_FALSE(tree.Searching());
    EXPECT_EQ(3, tree.Search(0, 0, 1, 1, nested, &tree));
    EXPECT_FALSE(tree.Searching());
    const auto throws = [](void*, void*) -> bool { throw std::runtime_error("script error"); };
    EXPECT_THROW(tree.Search(0, 0, 1, 1, throws, nullptr), std::runtime_error);
    EXPECT_FALSE(tree.Searching());
}

// Boxes of instances at a NaN or infinite position: searches and removals
// go on working and nothing is lost.
void NonFiniteBoxesDoNoHarm()
{
    const float nan = std::nanf(""), inf = INFINITY;
    std::vector<CollisionRect> rects;
    for (int i = 0; i < 30; ++i) rects.push_back({i * 20.0f, 0, i * 20.0f + 8, 8});
    rects.insert(rects.begin() + 10, {{nan, nan, nan, nan}, {-inf, -inf, inf, inf}, {0, 0, nan, 5}, {inf, 0, inf, 1}});
    auto tree(TreeOf(rects));
    EXPECT_GE(tree->Search(0, 0, 10, 10, nullptr, nullptr), 1);
    int count = 0;
    tree->SearchSegment(nullptr, {0, 4, 1000, 0}, &count, nullptr, nullptr);
    for (size_t i = 0; i < rects.size(); ++i)
        if (tree->Remove(rects[i], Data(static_cast<int>(i)))) {
            EXPECT_FALSE(tree->Remove(CCollisionTree::NodeCover(tree->Root()), Data(static_cast<int>(i)))) << i;
        }
    EXPECT_EQ(0, tree->Root()->count);
    EXPECT_EQ(0, tree->Root()->level);
}

struct TreeCase {
    const char* name;
    void (*run)();
};

const TreeCase kTreeCases[] = {
    {"EmptyTreeFindsNothing", EmptyTreeFindsNothing},
    {"EdgeAndCornerContactCount", EdgeAndCornerContactCount},
    {"NullCallbackCountsAndStopCounts", NullCallbackCountsAndStopCounts},
    {"SeventhInsertionSplitsTheRoot", SeventhInsertionSplitsTheRoot},
    {"StaleRectangleThenRootCover", StaleRectangleThenRootCover},
    {"LastChildBecomesTheRoot", LastChildBecomesTheRoot},
    {"EqualGrowthPrefersTheSmallerBranch", EqualGrowthPrefersTheSmallerBranch},
    {"FullTieKeepsTheEarlierBranch", FullTieKeepsTheEarlierBranch},
    {"SegmentMaxEdgesReachOneUnitOut", SegmentMaxEdgesReachOneUnitOut},
    {"NodeAfter1024OpensASecondBlock", NodeAfter1024OpensASecondBlock},
    {"RemoveInsertCyclesReuseNodes", RemoveInsertCyclesReuseNodes},
    {"NestedSearchKeepsTheFlag", NestedSearchKeepsTheFlag},
    {"NonFiniteBoxesDoNoHarm", NonFiniteBoxesDoNoHarm},
};

void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }

class CollisionTree : public testing::TestWithParam<TreeCase> {};

TEST_P(CollisionTree, Holds) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Cases, CollisionTree, testing::ValuesIn(kTreeCases),
                         [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

std::string RunPython(const std::string& arguments)
{
    FILE* pipe = popen(("/usr/bin/python3 " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return "popen failed";
    std::string printed;
    char line[512];
    while (fgets(line, sizeof line, pipe)) printed += line;
    return pclose(pipe) == 0 ? printed : "failed: " + printed;
}

// 200,000 operations while the entry count swings between 1 and 5,000; the
// tree's shape is walked after every operation at first, then every 100th.
TEST(CollisionTreeDifferential, RandomOperationsMatchBruteForceAndRtree)
{
    const std::string logPath = testing::TempDir() + "ravlin-tree-" + std::to_string(getpid()) + ".log";
    FILE* log = fopen(logPath.c_str(), "w");
    ASSERT_NE(nullptr, log);
    CollisionTreeModel model(5000, log);
    std::mt19937 random(45);
    const auto next = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int targets[] = {1, 40, 5000, 300, 2500, 3, 1200, 5000, 60, 800};
    int largest = 0;
    for (int op = 0; op < 200000; ++op) {
        const int target = targets[op / 20000];
        std::string fault = model.RandomStep(next, target);
        if (fault.empty() && (op < 20000 || op % 100 == 0)) fault = model.CheckInvariants();
        ASSERT_EQ("", fault) << "operation " << op;
        largest = std::max(largest, model.Size());
    }
    fclose(log);
    EXPECT_EQ(5000, largest);
    EXPECT_EQ("", model.CheckInvariants());
    const std::string checked = RunPython(RAVLIN_SOURCE_DIR "/tools/spatial/rtree_check.py " + logPath);
    EXPECT_EQ(0u, checked.rfind("ok ", 0)) << checked;
    remove(logPath.c_str());
}

}  // namespace

}  // namespace collision_tree_test
