// A collision tree checked against a brute-force list of the same entries:
// every operation runs on both, searches must find the same entries, and the
// tree's shape can be walked for its invariants. The differential test and
// the fuzz target drive it; it can log the run for tools/spatial/rtree_check.py.
//
// Log lines (one operation each, floats exact as "%.9g"):
//   i ID MINX MINY MAXX MAXY      an entry inserted
//   d ID                          an entry removed
//   q MINX MINY MAXX MAXY : IDS   a rectangle search and the ids it found, sorted
#pragma once

#include "world/CollisionTree.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CollisionTreeModel {
public:
    // Ids are 0 .. maxEntries - 1.
    explicit CollisionTreeModel(int maxEntries, FILE* log = nullptr);

    // Each returns "" when the tree and the brute force agree, else what differed.
    std::string Insert(int id, const CollisionRect& rect);
    std::string Remove(int id);
    // Removes with a possibly stale rectangle, then with the root's cover when
    // that finds nothing, and inserts the entry at next.
    std::string Move(int id, const CollisionRect& stale, const CollisionRect& next);
    // stopAfter > 0: the callback stops the search at that hit.
    std::string SearchRect(const CollisionRect& query, int stopAfter);
    std::string SearchSegment(const CollisionSegment& segment, int stopAfter);
    // Shape: levels, fill of 2 to 6 below the root, each branch the cover
    // of its child, the entries and their rectangles, no node lost from the
    // pool.
    std::string CheckInvariants() const;

    // One operation chosen by next(n) (a number in 0 .. n-1), leaning
    // towards inserts below targetSize and removals above it.
    template <class Next>
    std::string RandomStep(Next&& next, int targetSize);

    int Size() const { return static_cast<int>(present_.size()); }
    const CCollisionTree& Tree() const { return tree_; }

private:
    static void* Data(int id) { return reinterpret_cast<void*>((static_cast<uintptr_t>(id) + 1) * 16); }
    static int IdOf(const void* data) { return static_cast<int>(reinterpret_cast<uintptr_t>(data) / 16) - 1; }

    // The present entries whose rectangle hits the shape, sorted.
    std::vector<int> Brute(bool (*hits)(const void* shape, const CollisionRect& rect), const void* shape) const;
    std::string CompareHits(const char* what, std::vector<int> found, int count, const std::vector<int>& expected,
                            int stopAfter) const;
    std::string CheckNode(const CollisionNode* node, bool isRoot, std::vector<int>* seen, int64_t* nodes) const;
    void Forget(int id);
    void LogRect(char op, int id, const CollisionRect& r) const;

    template <class Next>
    CollisionRect RandomRect(Next& next, int spread, int size) const;
    template <class Next>
    std::string RandomMove(Next& next);
    template <class Next>
    std::string RandomSegment(Next& next);

    CCollisionTree tree_;
    std::vector<CollisionRect> rects_;  // by id
    std::vector<CollisionRect> last_;   // by id: the rectangle before the last move
    std::vector<int> slot_;             // by id: place in present_, -1 when absent
    std::vector<int> present_;
    FILE* log_;
};

template <class Next>
CollisionRect CollisionTreeModel::RandomRect(Next& next, int spread, int size) const
{
    // Quarter units make edges meet exactly now and then.
    const auto coord = [&](int range) { return static_cast<float>(next(range * 4)) * 0.25f; };
    const float x = coord(spread), y = coord(spread);
    return {x, y, x + coord(size), y + coord(size)};
}

template <class Next>
std::string CollisionTreeModel::RandomMove(Next& next)
{
    const int id = present_[static_cast<size_t>(next(Size()))];
    const CollisionRect& now = rects_[static_cast<size_t>(id)];
    CollisionRect stale = now;
    const int kind = next(4);
    if (kind == 1) stale = last_[static_cast<size_t>(id)];
    if (kind == 2) stale = RandomRect(next, 2048, 64);
    CollisionRect target = RandomRect(next, 2048, 48);
    if (next(2)) {  // a small step, as most moves are
        const float dx = static_cast<float>(next(17) - 8), dy = static_cast<float>(next(17) - 8);
        target = {now.minX + dx, now.minY + dy, now.maxX + dx, now.maxY + dy};
    }
    return Move(id, stale, target);
}

template <class Next>
std::string CollisionTreeModel::RandomSegment(Next& next)
{
    const auto coord = [&](int range) { return static_cast<float>(next(range * 4)) * 0.25f; };
    CollisionSegment s{coord(2048), coord(2048), coord(256), coord(512) - 256};
    if (next(4) == 0) s.dx = 0;  // vertical
    if (next(4) == 0) s.dy = 0;  // horizontal
    return SearchSegment(s, next(3) == 0 ? 1 + next(3) : 0);
}

template <class Next>
std::string CollisionTreeModel::RandomStep(Next&& next, int targetSize)
{
    const int maxEntries = static_cast<int>(rects_.size());
    const int insertShare = Size() < targetSize ? 40 : 10;
    const int removeShare = Size() > targetSize ? 40 : 10;
    int roll = next(100);
    if (roll < insertShare || Size() == 0) {
        if (Size() == maxEntries) return Remove(present_[static_cast<size_t>(next(Size()))]);
        int id = next(maxEntries);
        while (slot_[static_cast<size_t>(id)] >= 0) id = (id + 1) % maxEntries;
        return Insert(id, RandomRect(next, 2048, 48));
    }
    roll -= insertShare;
    if (roll < removeShare) return Remove(next(4) ? present_[static_cast<size_t>(next(Size()))] : next(maxEntries));
    roll -= removeShare;
    if (roll < 20) return RandomMove(next);
    if (roll < 35) {
        const bool wide = next(16) == 0;
        return SearchRect(RandomRect(next, 2048, wide ? 2048 : 160), next(4) == 0 ? 1 + next(4) : 0);
    }
    return RandomSegment(next);
}
