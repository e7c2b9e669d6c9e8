// The spatial index of the collision system: a two-dimensional R-tree of
// float rectangles (quadratic split, fan-out 6, minimum fill 2, plain area as
// the cost), each leaf entry carrying the instance it bounds. The collision
// spaces keep one tree each; the collision pass and the queries find their
// candidates through it. Main thread only.
#pragma once

#include <cstdint>

// min x, min y, max x, max y; callers pass normalised rectangles. Bounds are
// inclusive: rectangles that only touch overlap.
struct CollisionRect {
    float minX, minY, maxX, maxY;
};

inline bool CollisionRect_Overlap(const CollisionRect& a, const CollisionRect& b)
{
    return !(a.minX > b.maxX || b.minX > a.maxX || a.minY > b.maxY || b.minY > a.maxY);
}

// A segment from (x, y) to (x + dx, y + dy), ordered so that dx >= 0.
struct CollisionSegment {
    float x, y, dx, dy;
};

// The segment test of the line queries: the rectangle's max edges count as
// one unit further out.
bool CollisionSegment_Hits(const CollisionSegment& segment, const CollisionRect& rect);

struct CollisionNode;

struct CollisionBranch {
    CollisionRect rect;
    union {
        CollisionNode* child;  // internal nodes
        void* data;            // leaves (a CInstance)
    };
};

struct CollisionNode {
    static constexpr int kMaxBranches = 6;
    static constexpr int kMinBranches = 2;

    int32_t count;  // branches in use
    int32_t level;  // 0 for a leaf, the height above the leaves otherwise; -1 fresh from the pool
    CollisionNode* next;  // free list, or the reinsertion list of a removal
    CollisionBranch branches[kMaxBranches];

    bool IsLeaf() const { return level == 0; }
};

// Nodes come from blocks of 1,024; freed nodes go to a free list and are
// handed out again first. Memory goes back only when the pool dies.
class CollisionNodePool {
public:
    static constexpr int32_t kNodesPerBlock = 1024;

    CollisionNodePool();
    ~CollisionNodePool();
    CollisionNodePool(const CollisionNodePool&) = delete;
    CollisionNodePool& operator=(const CollisionNodePool&) = delete;

    // A node with count 0 and level -1.
    CollisionNode* Alloc();
    void Free(CollisionNode* node);

    int32_t BlockCount() const { return blockCount_; }
    // Nodes ever handed out from the blocks (free ones included).
    int64_t NodesMade() const { return int64_t(blockCount_ - 1) * kNodesPerBlock + usedInNewest_; }
    int64_t FreeCount() const;

private:
    void AddBlock();

    int32_t blockCount_ = 0;
    CollisionNode** blocks_ = nullptr;
    int32_t usedInNewest_ = 0;
    CollisionNode* freeList_ = nullptr;
};

class CCollisionTree {
public:
    // Called for each overlapping entry; false stops the search.
    using SearchCallback = bool (*)(void* data, void* context);
    // The line query's action for each entry the segment hits; false stops.
    using SegmentHitCallback = bool (*)(void* data, void* context, const CollisionRect& rect);

    CCollisionTree();
    virtual ~CCollisionTree();
    CCollisionTree(const CCollisionTree&) = delete;
    CCollisionTree& operator=(const CCollisionTree&) = delete;

    // The number of entries overlapping the rectangle, up to and including
    // the one whose callback said stop. A null callback only counts.
    int Search(float minX, float minY, float maxX, float maxY, SearchCallback callback, void* context);
    // Walks the entries the segment hits from node (the root when null),
    // adding one to *count for each. False when the action asked to stop.
    bool SearchSegment(const CollisionNode* node, const CollisionSegment& segment, int* count,
                       SegmentHitCallback hit, void* context) const;
    // Adds an entry; true when the root split and was replaced.
    bool Insert(const CollisionRect& rect, void* data);
    // Removes the entry of data, looking only below branches that overlap
    // rect. True when data was not found there (nothing changed); a caller
    // whose stored rectangle may be stale retries with the root's cover.
    bool Remove(const CollisionRect& rect, void* data);
    static CollisionRect NodeCover(const CollisionNode* node);

    const CollisionNode* Root() const { return root_; }
    bool Empty() const { return root_->IsLeaf() && root_->count == 0; }
    // Set while a rectangle search runs: updaters called from its callbacks
    // must leave the tree alone.
    bool Searching() const { return searching_; }
    const CollisionNodePool& Pool() const { return pool_; }

private:
    struct RectSearch;

    bool InsertAtLevel(const CollisionBranch& branch, int32_t level);
    bool InsertInto(const CollisionBranch& branch, CollisionNode* node, CollisionNode** split, int32_t level);
    bool AddBranch(const CollisionBranch& branch, CollisionNode* node, CollisionNode** split);
    CollisionNode* Split(CollisionNode* node, const CollisionBranch& branch);
    bool RemoveFrom(const CollisionRect& rect, void* data, CollisionNode* node, CollisionNode** reinsert);
    void Reinsert(CollisionNode* list);

    bool searching_ = false;
    CollisionNodePool pool_;
    CollisionNode* root_ = nullptr;
};
