/*
 * Implements an R-tree over rectangles: leaves at level 0 hold the data pointers, and each branch
 * above them holds a rectangle covering its child. Insertion goes down where the cover grows
 * least, and a full node splits in two, which can carry up to a new root. Removal takes nodes that
 * fall under the minimum fill out of the tree and inserts their branches again at the same level,
 * so all leaves stay at one depth. Searches enter each branch their shape touches. The pool owns
 * the nodes, and unhooked ones return to its free list.
 */
#include "world/CollisionTree.h"

#include <algorithm>

namespace {

constexpr int kMax = CollisionNode::kMaxBranches;
constexpr int kMin = CollisionNode::kMinBranches;
// A full node's branches plus the one that did not fit.
constexpr int kSplitCount = kMax + 1;

float Area(const CollisionRect& r) { return (r.maxX - r.minX) * (r.maxY - r.minY); }

CollisionRect Union(const CollisionRect& a, const CollisionRect& b)
{
    return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX), std::max(a.maxY, b.maxY)};
}

// The caller makes sure there is room: AddBranch tests the count, and a split leaves both halves
// below the limit.
void Append(CollisionNode* node, const CollisionBranch& branch) { node->branches[node->count++] = branch; }

// The last branch takes the place of the one removed.
void DropBranch(CollisionNode* node, int index) { node->branches[index] = node->branches[--node->count]; }

// The branch whose rectangle grows least to take rect; on equal growth the
// smaller one, on a full tie the earlier one.
int ChooseBranch(const CollisionNode* node, const CollisionRect& rect)
{
    // Needs at least one branch. For the rectangle 0..2 by 0..2, covers of 0..4 by 0..4 and 0..2
    // by 0..3 both grow by 0, so the second wins with area 6 against 16.
    int best = 0;
    float bestArea = Area(node->branches[0].rect);
    float bestGrowth = Area(Union(rect, node->branches[0].rect)) - bestArea;
    for (int i = 1; i < node->count; ++i) {
        const float area = Area(node->branches[i].rect);
        const float growth = Area(Union(rect, node->branches[i].rect)) - area;
        if (growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
            best = i;
            bestArea = area;
            bestGrowth = growth;
        }
    }
    return best;
}

// The quadratic split's sharing of 7 branches into two groups of at least
// kMin each.
class Partition {
public:
    explicit Partition(const CollisionBranch* branches) : branches_(branches)
    {
        // After the seeds, branches are shared out by preference until one group holds kSplitCount
        // - kMin. The leftovers then go to the other group regardless of fit, which is what brings
        // it up to kMin.
        PickSeeds();
        while (count_[0] + count_[1] < kSplitCount && count_[0] < kSplitCount - kMin &&
               count_[1] < kSplitCount - kMin)
            PickNext();
        const int rest = count_[0] >= kSplitCount - kMin ? 1 : 0;
        for (int i = 0; i < kSplitCount; ++i)
            if (group_[i] < 0) Classify(i, rest);
    }

    int GroupOf(int index) const { return group_[index]; }

private:
    // The pair that would waste the most area together.
    void PickSeeds()
    {
        float area[kSplitCount];
        for (int i = 0; i < kSplitCount; ++i) area[i] = Area(branches_[i].rect);
        int seed0 = 0, seed1 = 1;
        // Starts from a real pair, not from 0, because overlapping rectangles waste a negative
        // area: two equal 2 by 2 squares give 4 - 4 - 4 = -4. Should NaN make the comparisons
        // fail, the seeds are still two different branches.
        float worst = Area(Union(branches_[0].rect, branches_[1].rect)) - area[0] - area[1];
        for (int i = 0; i < kSplitCount - 1; ++i)
            for (int j = i + 1; j < kSplitCount; ++j) {
                const float waste = Area(Union(branches_[i].rect, branches_[j].rect)) - area[i] - area[j];
                if (waste > worst) {
                    worst = waste;
                    seed0 = i;
                    seed1 = j;
                }
            }
        Classify(seed0, 0);
        Classify(seed1, 1);
    }

    // The unassigned branch with the strongest preference joins the group
    // it prefers; ties go to the smaller group.
    void PickNext()
    {
        // The preference is the difference between the two growths. Growths of 2 and 10 give 8 for
        // group 0, growths of 9 and 4 give 5 for group 1, so the first branch is placed now. The
        // constructor's loop calls this only while a branch is unassigned, so one is always
        // chosen.
        int chosen = -1, chosenGroup = 0;
        float biggest = -1;
        for (int i = 0; i < kSplitCount; ++i) {
            if (group_[i] >= 0) continue;
            const CollisionRect& r = branches_[i].rect;
            const float growth0 = Area(Union(r, cover_[0])) - area_[0];
            const float growth1 = Area(Union(r, cover_[1])) - area_[1];
            float diff = growth1 - growth0;
            int group = 0;
            // Written as a negation so that a NaN difference also lands here, in group 1.
            if (!(diff >= 0)) {
                group = 1;
                diff = -diff;
            }
            // chosen < 0: a rectangle holding NaN still gets a group
            if (chosen < 0 || diff > biggest) {
                biggest = diff;
            } else if (!(diff == biggest && count_[group] < count_[chosenGroup])) {
                continue;
            }
            chosen = i;
            chosenGroup = group;
        }
        Classify(chosen, chosenGroup);
    }

    void Classify(int index, int group)
    {
        group_[index] = group;
        const CollisionRect& r = branches_[index].rect;
        // The first member sets the cover. A union with the zeroed initial rectangle would stretch
        // it to the origin.
        cover_[group] = count_[group] == 0 ? r : Union(r, cover_[group]);
        area_[group] = Area(cover_[group]);
        ++count_[group];
    }

    const CollisionBranch* branches_;
    int group_[kSplitCount] = {-1, -1, -1, -1, -1, -1, -1};
    int count_[2] = {0, 0};
    CollisionRect cover_[2] = {};
    float area_[2] = {0, 0};
};

}  // namespace

bool CollisionSegment_Hits(const CollisionSegment& s, const CollisionRect& r)
{
    // Clips the segment to the rectangle's x range and compares the heights at both ends. Take the
    // rectangle 10..20 by 10..20 and a segment from (0, 0) with dx 40: dy 40 gives heights 10 and
    // 20, a hit; dy 120 gives 30 and 60, both below, a miss that the bounds test alone lets
    // through. Expects dx not negative.
    const float endX = s.x + s.dx, endY = s.y + s.dy;
    // The max edges reach one unit further: a rectangle ending at 20 is touched up to just under
    // 21.
    if (s.x >= r.maxX + 1 || endX < r.minX || std::min(s.y, endY) >= r.maxY + 1 || std::max(s.y, endY) < r.minY)
        return false;
    // The division is sound: a start left of minX with an end not left of it means dx is above 0.
    const float entryY = s.x < r.minX ? s.y + (r.minX - s.x) * s.dy / s.dx : s.y;
    float exitY = endY;
    // A vertical segment has nothing to clip (and would divide by 0).
    if (r.maxX < endX && s.dx > 0)
        exitY = exitY + (r.maxX - endX) * (exitY - entryY) / (endX - std::max(s.x, r.minX));
    const bool above = entryY < r.minY && exitY < r.minY;
    const bool below = entryY >= r.maxY + 1 && exitY >= r.maxY + 1;
    return !above && !below;
}

CollisionNodePool::CollisionNodePool() { AddBlock(); }

CollisionNodePool::~CollisionNodePool()
{
    // Frees whole blocks, so nodes in use and nodes on the free list go alike, and no node is
    // deleted singly.
    for (int32_t i = 0; i < blockCount_; ++i) delete[] blocks_[i];
    delete[] blocks_;
}

void CollisionNodePool::AddBlock()
{
    // The array grows first, so a failure leaves the pool as it was.
    auto** grown = new CollisionNode*[size_t(blockCount_) + 1];
    std::copy(blocks_, blocks_ + blockCount_, grown);
    try {
        grown[blockCount_] = new CollisionNode[kNodesPerBlock];
    } catch (...) {
        delete[] grown;
        throw;
    }
    delete[] blocks_;
    blocks_ = grown;
    ++blockCount_;
    // Nodes still unused in the previous block could no longer be handed out, so a block is added
    // only when the newest one is used up.
    usedInNewest_ = 0;
}

CollisionNode* CollisionNodePool::Alloc()
{
    // Returned nodes are reused first. Growing copies the block pointers and not the nodes, so
    // node addresses stay valid while the pool grows.
    CollisionNode* node = freeList_;
    if (node) {
        freeList_ = node->next;
    } else {
        if (usedInNewest_ == kNodesPerBlock) AddBlock();
        node = &blocks_[blockCount_ - 1][usedInNewest_++];
    }
    node->count = 0;
    // A reused node still has its old fields. The caller must set the level; branches beyond count
    // are stale and never read.
    node->level = -1;
    node->next = nullptr;
    return node;
}

void CollisionNodePool::Free(CollisionNode* node)
{
    // Overwrites next, so a caller walking a list through that field must read it first.
    node->next = freeList_;
    freeList_ = node;
}

int64_t CollisionNodePool::FreeCount() const
{
    // Counts the nodes given back, not the untouched rest of the newest block.
    int64_t n = 0;
    for (const CollisionNode* node = freeList_; node; node = node->next) ++n;
    return n;
}

CCollisionTree::CCollisionTree()
{
    // There is always a root, an empty leaf to begin with, so searches and insertions need no null
    // test.
    root_ = pool_.Alloc();
    root_->level = 0;
}

// The pool member releases the nodes.
CCollisionTree::~CCollisionTree() = default;

CollisionRect CCollisionTree::NodeCover(const CollisionNode* node)
{
    // The node must have at least one branch.
    CollisionRect cover = node->branches[0].rect;
    for (int i = 1; i < node->count; ++i) cover = Union(cover, node->branches[i].rect);
    return cover;
}

struct CCollisionTree::RectSearch {
    CollisionRect query;
    SearchCallback callback;
    void* context;
    int count = 0;

    // False when a callback asked to stop.
    bool Visit(const CollisionNode* node)
    {
        const int n = node->count;
        if (!node->IsLeaf()) {
            for (int i = 0; i < n; ++i)
                if (CollisionRect_Overlap(query, node->branches[i].rect) && !Visit(node->branches[i].child))
                    return false;
            return true;
        }
        for (int i = 0; i < n; ++i) {
            if (!CollisionRect_Overlap(query, node->branches[i].rect)) continue;
            // Counted before the callback, so the entry that stops the search is included. Without
            // a callback the search just counts.
            ++count;
            if (callback && !callback(node->branches[i].data, context)) return false;
        }
        return true;
    }
};

int CCollisionTree::Search(float minX, float minY, float maxX, float maxY, SearchCallback callback, void* context)
{
    // A search from inside a callback, or a callback that throws, must not
    // leave the flag wrong for the search around it.
    struct FlagGuard {
        bool& flag;
        const bool outer = flag;
        ~FlagGuard() { flag = outer; }
    } guard{searching_};
    // CInstance::UpdateCollisionTree leaves the tree alone while it is being searched, so the
    // nodes don't change under the walk.
    searching_ = true;
    RectSearch search{{minX, minY, maxX, maxY}, callback, context};
    search.Visit(root_);
    return search.count;
}

bool CCollisionTree::SearchSegment(const CollisionNode* node, const CollisionSegment& segment, int* count,
                                   SegmentHitCallback hit, void* context) const
{
    // Null starts at the root; the recursion passes the children. The count is added to and not
    // reset, so the caller sets it to 0 first. The searching flag is not raised here, so a hit
    // callback must not change the tree.
    if (!node) node = root_;
    for (int i = 0; i < node->count; ++i) {
        const CollisionBranch& branch = node->branches[i];
        if (!CollisionSegment_Hits(segment, branch.rect)) continue;
        if (!node->IsLeaf()) {
            if (!SearchSegment(branch.child, segment, count, hit, context)) return false;
            continue;
        }
        ++*count;
        if (hit && !hit(branch.data, context, branch.rect)) return false;
    }
    return true;
}

bool CCollisionTree::Insert(const CollisionRect& rect, void* data)
{
    // Duplicates are not looked for: the same data inserted twice has two entries, and one Remove
    // takes out one of them.
    CollisionBranch branch{rect, {}};
    branch.data = data;
    return InsertAtLevel(branch, 0);
}

bool CCollisionTree::InsertAtLevel(const CollisionBranch& branch, int32_t level)
{
    CollisionNode* split = nullptr;
    // True is returned only when the root split and the tree grew a level. A leaf root with 6
    // entries that takes a seventh becomes two leaves under a new root at level 1.
    if (!InsertInto(branch, root_, &split, level)) return false;
    CollisionNode* newRoot = pool_.Alloc();
    newRoot->level = root_->level + 1;
    CollisionBranch half{NodeCover(root_), {root_}};
    Append(newRoot, half);
    half = {NodeCover(split), {split}};
    Append(newRoot, half);
    root_ = newRoot;
    return true;
}

// True when node split; *split is then the new sibling.
bool CCollisionTree::InsertInto(const CollisionBranch& branch, CollisionNode* node, CollisionNode** split,
                                int32_t level)
{
    // Level 0 takes data; a higher level takes a branch whose child is one level lower, as
    // Reinsert needs.
    if (node->level == level) return AddBranch(branch, node, split);
    const int i = ChooseBranch(node, branch.rect);
    CollisionBranch& path = node->branches[i];
    CollisionNode* childSplit = nullptr;
    if (!InsertInto(branch, path.child, &childSplit, level)) {
        path.rect = Union(branch.rect, path.rect);
        return false;
    }
    // The split moved some of the child's branches to the sibling, so its cover may have shrunk
    // and is worked out afresh instead of being widened.
    path.rect = NodeCover(path.child);
    return AddBranch({NodeCover(childSplit), {childSplit}}, node, split);
}

bool CCollisionTree::AddBranch(const CollisionBranch& branch, CollisionNode* node, CollisionNode** split)
{
    if (node->count < kMax) {
        Append(node, branch);
        return false;
    }
    *split = Split(node, branch);
    return true;
}

CollisionNode* CCollisionTree::Split(CollisionNode* node, const CollisionBranch& branch)
{
    CollisionBranch all[kSplitCount];
    // Copied out first, because the node is refilled in place below. It keeps group 0, so the
    // parent's pointer to it stays right.
    std::copy(node->branches, node->branches + kMax, all);
    all[kMax] = branch;
    const Partition partition(all);
    // Allocated before the node is emptied: if the pool can't get memory and throws, the node
    // still has its branches.
    CollisionNode* sibling = pool_.Alloc();
    sibling->level = node->level;
    node->count = 0;
    for (int i = 0; i < kSplitCount; ++i) Append(partition.GroupOf(i) == 0 ? node : sibling, all[i]);
    return sibling;
}

bool CCollisionTree::Remove(const CollisionRect& rect, void* data)
{
    CollisionNode* reinsert = nullptr;
    // True means the data was not found, the reverse of RemoveFrom. Nothing has changed in that
    // case.
    if (!RemoveFrom(rect, data, root_, &reinsert)) return true;
    // Comes before the root is shortened, because the waiting branches need a node at their own
    // level. When a leaf under a two-leaf root falls short, its entries move to the other leaf,
    // and if they fit, that leaf becomes the root.
    Reinsert(reinsert);
    if (root_->count == 1 && !root_->IsLeaf()) {
        CollisionNode* old = root_;
        root_ = old->branches[0].child;
        pool_.Free(old);
    }
    return false;
}

// True when found and removed; nodes left under the minimum fill are
// unhooked onto *reinsert.
bool CCollisionTree::RemoveFrom(const CollisionRect& rect, void* data, CollisionNode* node, CollisionNode** reinsert)
{
    if (node->IsLeaf()) {
        // The rectangle only guides the way down; at the leaf the data pointer alone decides. Any
        // rectangle overlapping the covers on the path will therefore do.
        for (int i = 0; i < node->count; ++i)
            if (node->branches[i].data == data) {
                DropBranch(node, i);
                return true;
            }
        return false;
    }
    for (int i = 0; i < node->count; ++i) {
        CollisionBranch& branch = node->branches[i];
        if (!CollisionRect_Overlap(rect, branch.rect) || !RemoveFrom(rect, data, branch.child, reinsert)) continue;
        if (branch.child->count >= kMin) {
            // Tightens the cover after the loss, on each level on the way back up.
            branch.rect = NodeCover(branch.child);
        } else {
            // Must be linked before DropBranch, which overwrites the branch that names the child.
            // Only children are tested for the minimum, so the root may hold fewer.
            branch.child->next = *reinsert;
            *reinsert = branch.child;
            DropBranch(node, i);
        }
        return true;
    }
    return false;
}

// The last node unhooked goes first; each gives its branches back at its
// own level.
void CCollisionTree::Reinsert(CollisionNode* list)
{
    while (list) {
        CollisionNode* node = list;
        // Read now, since Free reuses the field. The node itself is freed after its branches are
        // back in the tree: an insertion may allocate, and could otherwise be handed this node
        // while it is still being read.
        list = node->next;
        for (int i = 0; i < node->count; ++i) InsertAtLevel(node->branches[i], node->level);
        pool_.Free(node);
    }
}
