/*
 * Decides which instances have a box in the collision trees, and keeps the trees, the two instance
 * lists and the switches for this in one shared g_collision. A changed box waits on the dirty list
 * until Collision_FlushDirty has it recomputed, and UpdateCollisionTree then swaps the old entry
 * for the new one. Types not yet kept enter when a query first needs them, so
 * Collision_PrepareTarget has to run before the search. The bit INSTANCE_IN_COLLISION_TREE records
 * on the instance whether it has an entry; inserting and removing must keep it in step, and a
 * rebuild clears it before refilling.
 */
#include "world/CollisionSpaces.h"

#include "world/ActivationBuiltins.h"
#include "world/CollisionTree.h"
#include "world/Instance.h"
#include "world/InstanceSpriteHooks.h"
#include "world/ObjectType.h"

#include <algorithm>
#include <memory>

namespace {

// An intrusive list through one of the two links of the instances.
class CollisionChain {
public:
    // The link member given here decides which list this is, so an instance can be on the dirty
    // and the candidate list at once.
    explicit CollisionChain(CCollisionLink CInstance::*link) : m_link(link) {}

    CInstance* Head() const { return m_head; }

    void PushFront(CInstance* i)
    {
        // An instance already on the list moves to the head; linking it twice would corrupt the
        // neighbours' links.
        Unlink(i);
        CCollisionLink& l = i->*m_link;
        l.next = m_head;
        l.prev = nullptr;
        l.linked = true;
        if (m_head) (m_head->*m_link).prev = i;
        m_head = i;
    }

    void Unlink(CInstance* i)
    {
        CCollisionLink& l = i->*m_link;
        // The linked field tells an instance off the list from the sole one on it, as both have
        // null neighbours. A repeated unlink therefore does nothing.
        if (!l.linked) return;
        if (l.prev) (l.prev->*m_link).next = l.next;
        else m_head = l.next;
        if (l.next) (l.next->*m_link).prev = l.prev;
        l = CCollisionLink();
    }

    void Clear()
    {
        while (m_head) Unlink(m_head);
    }

private:
    CCollisionLink CInstance::*m_link;
    CInstance* m_head = nullptr;
};

// Bits that make the lazy entry and the rebuild pass an instance over. The in-tree bit is among
// them so that an instance with an entry is not inserted a second time.
constexpr uint32_t kBaseSkipMask =
    INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_IN_COLLISION_TREE | INSTANCE_PENDING_DESTROY;

struct CollisionWorld {
    std::unique_ptr<CCollisionTree> trees[kCollisionSpaces];
    CollisionChain dirty{&CInstance::m_dirtyLink};
    CollisionChain candidates{&CInstance::m_candidateLink};
    bool allObjectsQueried = false;
    bool rollbackGame = false;
    // Follows rollbackGame: INSTANCE_MANAGED is added while that is true, so the two must change
    // together.
    uint32_t skipMask = kBaseSkipMask;
    CollisionStats stats;
};
CollisionWorld g_collision;

// May be null, unlike Collision_GetTree, so that asking about a space or removing from it makes no
// tree.
CCollisionTree* ExistingTree(int32_t space) { return g_collision.trees[space].get(); }

CollisionRect Normalised(const float* box)
{
    // Puts swapped corners in order: {10, 0, 4, 8} becomes {4, 0, 10, 8}. Insertion and removal
    // both use it, so they work with the same rectangle.
    return {std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]), std::max(box[1], box[3])};
}

// Removal by the stored box, then by the root's cover: a box that changed
// without a tree update is still found.
void RemoveBox(CCollisionTree* tree, CInstance* i, const float* box)
{
    // Remove returns true when it found nothing. The count is tested before the second try because
    // NodeCover reads the first branch unconditionally.
    if (!tree->Remove(Normalised(box), i)) return;
    if (tree->Root()->count > 0) tree->Remove(CCollisionTree::NodeCover(tree->Root()), i);
}

bool KeptByType(const CObjectType* o) { return (o->m_flags & kTreeObjectFlags) != 0; }

// Whether the instance's box belongs in a tree now.
bool Qualifies(const CInstance* i)
{
    const CObjectType* o = i->m_object;
    // The type must allow entry at all. Then one reason is enough: a query over all instances, a
    // kept type, or the instance being solid. The rollback rule comes last and overrides all
    // three.
    if (!(o->m_flags & OBJECT_MAY_ENTER_TREES)) return false;
    if (!g_collision.allObjectsQueried && !KeptByType(o) && !(i->m_instanceFlags & INSTANCE_SOLID)) return false;
    return !(g_collision.rollbackGame && (i->m_instanceFlags & INSTANCE_MANAGED));
}

// Lazy entry of a queried type's instance: the box as it is (recomputed
// when stale, without a tree update), only for an instance with a sprite.
void EnterLazily(CInstance* i)
{
    if (i->m_instanceFlags & g_collision.skipMask) return;
    SpriteShape shape;
    if (!Instance_SpriteShape(i->BoxSpriteIndex(), &shape)) return;
    if (i->m_instanceFlags & INSTANCE_BBOX_STALE) i->ComputeBoundingBox(false);
    Collision_GetTree(Collision_SpaceOf(i))->Insert(Normalised(i->m_bbox), i);
    i->m_instanceFlags |= INSTANCE_IN_COLLISION_TREE;
}

int32_t PrepareAll()
{
    // Later calls cost nothing until the switch is cleared. Types already kept are passed over
    // below, and each type enters just its own instances because the walk reaches its descendants
    // as well.
    if (g_collision.allObjectsQueried) return 1;
    g_collision.allObjectsQueried = true;
    Object_ForEach(
        [](CObjectType* o, void*) {
            if (KeptByType(o)) return;
            o->m_flags |= OBJECT_KEPT_IN_TREES;
            for (CInstance* i : o->m_instances) EnterLazily(i);
        },
        nullptr);
    return 1;
}

// The type and its descendants are kept from now on; a type kept already
// is not descended into (which also ends a walk round a parent cycle).
void KeepWithDescendants(CObjectType* type)
{
    // An explicit stack instead of recursion, so a deep family of types can't exhaust the call
    // stack.
    std::vector<CObjectType*> open{type};
    while (!open.empty()) {
        CObjectType* o = open.back();
        open.pop_back();
        o->m_flags |= OBJECT_KEPT_IN_TREES;
        for (CObjectType* child : o->m_children)
            if (!KeptByType(child)) open.push_back(child);
    }
}

int32_t RootLevel(int32_t space)
{
    // A missing tree counts as level 0, the same as a tree whose root is still a leaf.
    const CCollisionTree* tree = ExistingTree(space);
    return tree ? tree->Root()->level : 0;
}

// An empty tree serves as a new one: the rooms reset one by one as a game
// loads keep theirs instead of each making trees (a tree's first block of
// nodes is large).
void NewTrees()
{
    for (auto& tree : g_collision.trees)
        if (!tree || !tree->Empty()) tree = std::make_unique<CCollisionTree>();
}

}  // namespace

int32_t Collision_SpaceOf(const CInstance* instance)
{
    // The GUI bit wins when both layer bits are set.
    if (instance->m_instanceFlags & INSTANCE_GUI_LAYER) return 2;
    return (instance->m_instanceFlags & INSTANCE_UI_LAYER) ? 1 : 0;
}

void Collision_SetLayerFlags(CInstance* instance, uint32_t flags)
{
    constexpr uint32_t kSpaceBits = INSTANCE_UI_LAYER | INSTANCE_GUI_LAYER;
    // The XOR leaves the bits that differ. Unless one of the two layer bits is among them the
    // space stays the same, and the entry in the tree can stay too.
    if (!((instance->m_instanceFlags ^ flags) & kSpaceBits)) {
        instance->m_instanceFlags = flags;
        return;
    }
    Activation_MarkListsDirty();
    // Out of the old space's tree while the flags still name it.
    instance->RemoveFromCollisionTree();
    // The caller's word may still carry the in-tree bit from before the removal, so it is masked
    // out. Marking dirty comes last because the removal also takes the instance off the dirty
    // list.
    instance->m_instanceFlags = flags & ~INSTANCE_IN_COLLISION_TREE;
    instance->MarkCollisionDirty();
}

CCollisionTree* Collision_GetTree(int32_t space)
{
    auto& tree = g_collision.trees[space];
    if (!tree) tree = std::make_unique<CCollisionTree>();
    return tree.get();
}

void CInstance::PushCollisionDirty()
{
    // A box that changed may touch something new, so the instance is offered to the collision pass
    // too, if its type collides.
    g_collision.dirty.PushFront(this);
    MarkCollisionCandidate();
}

void CInstance::MarkCollisionCandidate()
{
    if (m_object && (m_object->m_flags & OBJECT_COLLIDES)) g_collision.candidates.PushFront(this);
}

void CInstance::UpdateCollisionTree(const float* previous)
{
    if (!m_object) return;
    const bool inTree = (m_instanceFlags & INSTANCE_IN_COLLISION_TREE) != 0;
    // An instance that is not live gets no new entry, but one that still has an entry may go on to
    // have it replaced.
    if (!inTree && (m_instanceFlags & kInstanceNotLive)) return;
    CCollisionTree* tree = Collision_GetTree(Collision_SpaceOf(this));
    // The dirty list brings the box up to date once the search is over.
    if (tree->Searching() || !Qualifies(this)) return;
    // The tree holds the box as it was, so the old entry is looked up by previous; m_bbox already
    // has the new values.
    if (inTree) RemoveBox(tree, this, previous);
    tree->Insert(Normalised(m_bbox), this);
    m_instanceFlags |= INSTANCE_IN_COLLISION_TREE;
}

void CInstance::RemoveFromCollisionTree()
{
    CCollisionTree* tree = ExistingTree(Collision_SpaceOf(this));
    // The bit and the lists are cleared even when the tree is gone, as after
    // Collision_DiscardTrees.
    if (tree && (m_instanceFlags & INSTANCE_IN_COLLISION_TREE)) RemoveBox(tree, this, m_bbox);
    m_instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
    g_collision.dirty.Unlink(this);
    g_collision.candidates.Unlink(this);
}

void Collision_InheritKeeping(CObjectType* object)
{
    if (!object || KeptByType(object)) return;
    // Stops at the nearest kept ancestor. The mark is then set on the type itself, so the next
    // call returns at once.
    for (const CObjectType* a = object->m_parent; a; a = a->m_parent) {
        if (KeptByType(a)) {
            object->m_flags |= OBJECT_KEPT_IN_TREES;
            return;
        }
    }
}

void Collision_DropUnlessKept(CInstance* instance)
{
    if (g_collision.allObjectsQueried || (instance->m_object && KeptByType(instance->m_object))) return;
    instance->RemoveFromCollisionTree();
}

void Collision_FlushDirty()
{
    while (CInstance* i = g_collision.dirty.Head()) {
        // Unlinked before the recompute, so an instance marked dirty again meanwhile stays listed.
        // Instances no longer live just drop off.
        g_collision.dirty.Unlink(i);
        if (i->IsLive()) i->ComputeBoundingBox(true);
    }
}

int32_t Collision_PrepareTarget(int32_t target, CObjectType** object)
{
    *object = nullptr;
    if (target >= kInstanceIdBase) return 2;
    CObjectType* o = Object_FindByIndex(target);
    *object = o;
    if (o && g_collision.rollbackGame && (o->m_flags & OBJECT_MANAGED)) return 2;
    if (target == -3) return PrepareAll();
    if (!o || o->m_instancesWithDescendants.Empty()) return -1;
    const auto count = static_cast<int64_t>(o->m_instancesWithDescendants.Count());
    // With fewer instances than the tree has levels above its leaves, walking them is taken as
    // cheaper: 2 instances against a root at level 3 give 2. The type is not marked as kept in
    // that case.
    if (count < RootLevel(0) || count < RootLevel(1)) return 2;
    if (KeptByType(o) || g_collision.allObjectsQueried) return 1;
    // The mark lets later box updates pass Qualifies; the loop enters the instances that exist
    // now.
    KeepWithDescendants(o);
    for (CInstance* i : o->m_instancesWithDescendants) EnterLazily(i);
    return 1;
}

void Collision_RebuildTrees(bool resetLazy)
{
    NewTrees();
    ++g_collision.stats.rebuilds;
    CRoom* room = g_World.room;
    if (!room) return;
    // Must precede the walk, since the marks decide which boxes qualify again.
    if (resetLazy) Object_ForEach([](CObjectType* o, void*) { o->m_flags &= ~OBJECT_KEPT_IN_TREES; }, nullptr);
    ActiveWalkAhead ahead(room, StepLines::animation);
    for (CInstance* i = room->activeHead; i; i = i->m_nextInRoom) {
        ahead.Visit(i);
        // The new trees hold nothing yet, so the bit has to go before the skipMask test below,
        // which would otherwise pass over the instances that had an entry.
        i->m_instanceFlags = (i->m_instanceFlags & ~INSTANCE_IN_COLLISION_TREE) | INSTANCE_BBOX_STALE;
        i->MarkCollisionDirty();
        if (!(i->m_instanceFlags & g_collision.skipMask) && i->m_object &&
            (i->m_object->m_flags & OBJECT_MAY_ENTER_TREES))
            i->ComputeBoundingBox(true);
    }
    for (CInstance* i = room->deactivatedHead; i; i = i->m_nextInRoom) i->m_instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
}

void Collision_ResetTrees()
{
    NewTrees();
    // Clearing writes to the link of each listed instance, so they must still exist here.
    g_collision.dirty.Clear();
    g_collision.candidates.Clear();
}

void Collision_DiscardTrees()
{
    for (auto& tree : g_collision.trees) tree.reset();
}

CInstance* Collision_TakeCandidate()
{
    CInstance* i = g_collision.candidates.Head();
    if (i) g_collision.candidates.Unlink(i);
    return i;
}

// The next Collision_TakeCandidate returns this same instance, unless another is pushed first.
void Collision_PutBackCandidate(CInstance* instance) { g_collision.candidates.PushFront(instance); }

bool Collision_AllObjectsQueried() { return g_collision.allObjectsQueried; }
// Only the switch goes back. The kept marks PrepareAll set on the types last until a rebuild with
// resetLazy.
void Collision_ClearAllObjectsQueried() { g_collision.allObjectsQueried = false; }

bool World_RollbackGameRunning() { return g_collision.rollbackGame; }

void World_SetRollbackGameRunning(bool running)
{
    if (running == g_collision.rollbackGame) return;
    g_collision.rollbackGame = running;
    // Set before the rebuild, which reads both the mask and the switch to decide who enters.
    g_collision.skipMask = kBaseSkipMask | (running ? INSTANCE_MANAGED : 0u);
    Collision_RebuildTrees(true);
}

const CollisionStats& Collision_Stats() { return g_collision.stats; }
