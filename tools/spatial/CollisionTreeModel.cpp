/*
 * Runs each operation on the tree and on plain arrays indexed by id, and returns a text that is
 * empty when both agree. An id travels through the tree as a fake data pointer, which the
 * callbacks and CheckNode turn back into the id. present_ lists the ids in the tree and slot_
 * gives each one's place in that list, so the two must change together. After a non-empty result
 * the tree and the arrays may no longer match, so a run should end there.
 */
#include "spatial/CollisionTreeModel.h"

#include <algorithm>
#include <cstdarg>

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Longer text is cut at 255 characters, which still leaves a non-empty message.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Nine significant digits are enough to tell any two different floats apart.
std::string RectText(const CollisionRect& r) { return Format("[%.9g %.9g %.9g %.9g]", r.minX, r.minY, r.maxX, r.maxY); }

// Exact comparison without a tolerance: stored rectangles and covers are expected to keep the very
// same floats.
bool Same(const CollisionRect& a, const CollisionRect& b)
{
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

struct Hits {
    std::vector<int> ids;
    int stopAfter;
};

// Undoes CollisionTreeModel::Data, which is private: id 4 is stored as 80, and 80 / 16 - 1 is 4.
// Returning false stops the search, so with stopAfter 2 the first hit returns true and the second
// false; 0 never stops. Repeated ids are kept so that CompareHits can notice them.
bool RecordHit(void* data, void* context)
{
    auto* hits = static_cast<Hits*>(context);
    hits->ids.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(data) / 16) - 1);
    return hits->stopAfter == 0 || static_cast<int>(hits->ids.size()) < hits->stopAfter;
}

bool RecordSegmentHit(void* data, void* context, const CollisionRect&) { return RecordHit(data, context); }

bool RectMeets(const void* query, const CollisionRect& r)
{
    return CollisionRect_Overlap(*static_cast<const CollisionRect*>(query), r);
}

bool SegmentMeets(const void* segment, const CollisionRect& r)
{
    return CollisionSegment_Hits(*static_cast<const CollisionSegment*>(segment), r);
}

}  // namespace

// The arrays get their full size here and the methods index them without a range check, so callers
// must keep ids below maxEntries. The log stays the caller's to close.
CollisionTreeModel::CollisionTreeModel(int maxEntries, FILE* log)
    : rects_(static_cast<size_t>(maxEntries)),
      last_(static_cast<size_t>(maxEntries)),
      slot_(static_cast<size_t>(maxEntries), -1),
      log_(log)
{
}

// Leaves the line open, so that SearchRect can append the ids it found. A negative id leaves the
// id field out.
void CollisionTreeModel::LogRect(char op, int id, const CollisionRect& r) const
{
    if (!log_) return;
    if (id >= 0) fprintf(log_, "%c %d %.9g %.9g %.9g %.9g", op, id, r.minX, r.minY, r.maxX, r.maxY);
    else fprintf(log_, "%c %.9g %.9g %.9g %.9g", op, r.minX, r.minY, r.maxX, r.maxY);
}

std::string CollisionTreeModel::Insert(int id, const CollisionRect& rect)
{
    tree_.Insert(rect, Data(id));
    rects_[static_cast<size_t>(id)] = rect;
    last_[static_cast<size_t>(id)] = rect;
    // Size() is read before the push, so it is the index the new entry is about to get. The id
    // must be absent, or present_ would list it twice.
    slot_[static_cast<size_t>(id)] = Size();
    present_.push_back(id);
    LogRect('i', id, rect);
    if (log_) fputc('\n', log_);
    return "";
}

// Fills the gap with the last entry instead of shifting the rest. With present_ {7, 2, 9},
// forgetting 7 moves 9 to place 0 and leaves {9, 2}. The id must be present.
void CollisionTreeModel::Forget(int id)
{
    const int slot = slot_[static_cast<size_t>(id)];
    present_[static_cast<size_t>(slot)] = present_.back();
    slot_[static_cast<size_t>(present_.back())] = slot;
    present_.pop_back();
    // Must come after the slot of the moved entry is written: when id is itself the last entry,
    // that write sets its slot again.
    slot_[static_cast<size_t>(id)] = -1;
    if (log_) fprintf(log_, "d %d\n", id);
}

std::string CollisionTreeModel::Remove(int id)
{
    const bool there = slot_[static_cast<size_t>(id)] >= 0;
    // An absent id has no rectangle, so a wide one is used that overlaps whatever RandomStep
    // inserts.
    const CollisionRect rect = there ? rects_[static_cast<size_t>(id)] : CollisionRect{0, 0, 4096, 4096};
    const bool notFound = tree_.Remove(rect, Data(id));
    // The tree's Remove returns true for "not found", so equal values mean that it disagrees with
    // slot_.
    if (notFound == there) return Format("remove %d %s: tree says %s", id, RectText(rect).c_str(),
                                         notFound ? "not found" : "removed");
    if (there) Forget(id);
    return "";
}

std::string CollisionTreeModel::Move(int id, const CollisionRect& stale, const CollisionRect& next)
{
    // A copy, because Insert below overwrites rects_ for this id.
    const CollisionRect stored = rects_[static_cast<size_t>(id)];
    bool notFound = tree_.Remove(stale, Data(id));
    // Every branch above an entry holds its rectangle, so one that meets it leads there.
    if (notFound && CollisionRect_Overlap(stale, stored))
        return Format("move %d: stale %s meets stored %s but was not found", id, RectText(stale).c_str(),
                      RectText(stored).c_str());
    if (notFound) notFound = tree_.Remove(CCollisionTree::NodeCover(tree_.Root()), Data(id));
    if (notFound) return Format("move %d: not found under the root's cover", id);
    Forget(id);
    Insert(id, next);
    // Insert has just set last_ to the new rectangle, so the old one is put back afterwards.
    last_[static_cast<size_t>(id)] = stored;
    return "";
}

std::vector<int> CollisionTreeModel::Brute(bool (*hits)(const void* shape, const CollisionRect& rect),
                                           const void* shape) const
{
    std::vector<int> ids;
    for (int id : present_)
        if (hits(shape, rects_[static_cast<size_t>(id)])) ids.push_back(id);
    // Forget shuffles present_, and CompareHits needs sorted input for std::includes.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A stopped search must have found exactly stopAfter entries, all of them
// expected; a full one exactly the expected set.
std::string CollisionTreeModel::CompareHits(const char* what, std::vector<int> found, int count,
                                            const std::vector<int>& expected, int stopAfter) const
{
    // With 5 expected, stopAfter 3 wants 3 hits; with 2 expected, it wants 2.
    const size_t want = stopAfter > 0 ? std::min(expected.size(), static_cast<size_t>(stopAfter)) : expected.size();
    std::sort(found.begin(), found.end());
    const bool counted = static_cast<size_t>(count) == want && found.size() == want;
    const bool unique = std::adjacent_find(found.begin(), found.end()) == found.end();
    // std::includes counts repeats, so an entry found twice fails this test as well as the one for
    // uniqueness.
    const bool subset = std::includes(expected.begin(), expected.end(), found.begin(), found.end());
    if (counted && unique && subset) return "";
    return Format("%s: count %d, %zu hits, %zu expected (stop after %d)%s%s", what, count, found.size(),
                  expected.size(), stopAfter, unique ? "" : ", an entry twice", subset ? "" : ", an unexpected entry");
}

std::string CollisionTreeModel::SearchRect(const CollisionRect& query, int stopAfter)
{
    Hits hits{{}, stopAfter};
    const int count = tree_.Search(query.minX, query.minY, query.maxX, query.maxY, RecordHit, &hits);
    const std::vector<int> expected = Brute(RectMeets, &query);
    // A stopped search is left out of the log because its ids are only part of the answer. The ids
    // written are the tree's, not the brute force's.
    if (log_ && stopAfter == 0) {
        LogRect('q', -1, query);
        fputs(" :", log_);
        std::vector<int> sorted = hits.ids;
        std::sort(sorted.begin(), sorted.end());
        for (int id : sorted) fprintf(log_, " %d", id);
        fputc('\n', log_);
    }
    // Without a callback nothing can stop the search, so the full count is due whatever stopAfter
    // is.
    const int counted = tree_.Search(query.minX, query.minY, query.maxX, query.maxY, nullptr, nullptr);
    if (static_cast<size_t>(counted) != expected.size())
        return Format("search %s without a callback counted %d, expected %zu", RectText(query).c_str(), counted,
                      expected.size());
    return CompareHits(("search " + RectText(query)).c_str(), hits.ids, count, expected, stopAfter);
}

std::string CollisionTreeModel::SearchSegment(const CollisionSegment& segment, int stopAfter)
{
    Hits hits{{}, stopAfter};
    int count = 0;
    const bool finished = tree_.SearchSegment(nullptr, segment, &count, RecordSegmentHit, &hits);
    const std::vector<int> expected = Brute(SegmentMeets, &segment);
    // Equality counts as stopped: with 3 expected and stopAfter 3, the callback returns false on
    // the third hit although nothing is left to find.
    const bool stopped = stopAfter > 0 && expected.size() >= static_cast<size_t>(stopAfter);
    const std::string what = Format("segment (%.9g %.9g %+.9g %+.9g)", segment.x, segment.y, segment.dx, segment.dy);
    if (finished == stopped) return what + (finished ? ": not stopped" : ": stopped early");
    return CompareHits(what.c_str(), hits.ids, count, expected, stopAfter);
}

std::string CollisionTreeModel::CheckNode(const CollisionNode* node, bool isRoot, std::vector<int>* seen,
                                          int64_t* nodes) const
{
    ++*nodes;
    // A leaf root may be empty, while an inner root needs two children.
    const int least = isRoot ? (node->IsLeaf() ? 0 : 2) : CollisionNode::kMinBranches;
    if (node->count < least || node->count > CollisionNode::kMaxBranches)
        return Format("a node of level %d holds %d branches", node->level, node->count);
    for (int i = 0; i < node->count; ++i) {
        const CollisionBranch& branch = node->branches[i];
        if (node->IsLeaf()) {
            const int id = IdOf(branch.data);
            // The range is tested before slot_ is indexed; a null data pointer decodes to -1 and
            // is caught here too.
            if (id < 0 || id >= static_cast<int>(rects_.size()) || slot_[static_cast<size_t>(id)] < 0)
                return Format("entry %d is in the tree only", id);
            if (!Same(branch.rect, rects_[static_cast<size_t>(id)]))
                return Format("entry %d is stored as %s", id, RectText(branch.rect).c_str());
            seen->push_back(id);
            continue;
        }
        if (branch.child->level != node->level - 1)
            return Format("a child of level %d under level %d", branch.child->level, node->level);
        // Inserts widen and removals shrink the branches on their path, so
        // each stays exactly its child's cover.
        if (!Same(CCollisionTree::NodeCover(branch.child), branch.rect))
            return Format("branch %s is not its child's cover %s", RectText(branch.rect).c_str(),
                          RectText(CCollisionTree::NodeCover(branch.child)).c_str());
        // The first fault goes straight up, leaving seen and nodes incomplete, so CheckInvariants
        // returns before using them.
        std::string fault = CheckNode(branch.child, false, seen, nodes);
        if (!fault.empty()) return fault;
    }
    return "";
}

std::string CollisionTreeModel::CheckInvariants() const
{
    std::vector<int> seen;
    int64_t nodes = 0;
    std::string fault = CheckNode(tree_.Root(), true, &seen, &nodes);
    if (!fault.empty()) return fault;
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return "an entry is in the tree twice";
    // Every seen id is known to be present and unique, so equal sizes mean the two sets are the
    // same.
    if (static_cast<int>(seen.size()) != Size())
        return Format("%zu entries in the tree, %d expected", seen.size(), Size());
    const CollisionNodePool& pool = tree_.Pool();
    // With 10 nodes made and 7 reached from the root, 3 must be free; fewer would mean a removed
    // node never went back to the pool.
    if (nodes + pool.FreeCount() != pool.NodesMade())
        return Format("%lld nodes in use and %lld free, but %lld made", static_cast<long long>(nodes),
                      static_cast<long long>(pool.FreeCount()), static_cast<long long>(pool.NodesMade()));
    return "";
}
