// Collision spaces: which instances have a box in a tree and when it is
// brought up to date, the spaces kept apart, rebuilds and the lazy entry of
// queried object types.
#include "WorldFixture.h"

#include "startup/BuiltinRegistry.h"

#include "world/CollisionEvents.h"
#include "world/CollisionSpaces.h"
#include "world/CollisionTree.h"
#include "world/EventBuiltins.h"
#include "world/Events.h"
#include "world/InstanceSpriteHooks.h"

namespace collision_spaces_test {

namespace {

// Every sprite is a 16 x 16 square with its origin at the top left.
bool Square(int32_t sprite, SpriteShape* out)
{
    // An instance without a sprite has a negative index and so gets no shape.
    if (sprite < 0) return false;
    *out = SpriteShape{};
    out->width = out->height = 16;
    // The right and bottom edges name the last pixel inside, so a width of 16 ends at 15.
    out->bboxRight = out->bboxBottom = 15;
    out->frameCount = 1;
    return true;
}

// Fixture for watching the trees directly. Its helpers place instances, change them through the
// script variables and search a space's tree at a point, so a test can tell where a box is stored
// from where the instance now is.
class CollisionSpaces : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // Write finds its variables by name, so the built-in ones have to be installed first.
        World_InstallVariables();
        Instance_SpriteHooks().shape = Square;
        Collision_ClearAllObjectsQueried();
        Collision_ResetTrees();
    }
    void TearDown() override
    {
        Builtins_ClearRegistrars();
        WorldTest::TearDown();
        Collision_ResetTrees();
        Instance_SpriteHooks().shape = nullptr;
    }

    CInstance* Put(int32_t objectIndex, float x, float y)
    {
        CInstance* i = Make(objectIndex);
        i->SetSpriteIndex(0);
        i->SetPosition(x, y);
        // Flushing here leaves nothing pending, so a dirty mark seen later comes from the test's
        // own change. It doesn't force the box into a tree: a type that nothing queries or
        // collides with stays out.
        Collision_FlushDirty();
        return i;
    }
    // Types joined by a Collision event (one without code: only the pair
    // matters here).
    void Collides(int32_t owner, int32_t target)
    {
        objects[owner].AddEvent(EVENT_COLLISION, target, nullptr);
        // Both types need the flag, as it is what keeps their boxes in the trees. A target without
        // a stored box could not be found by the owner's search.
        objects[owner].m_flags |= OBJECT_COLLIDES;
        objects[target].m_flags |= OBJECT_COLLIDES;
    }
    void Write(CInstance* self, const char* name, double value)
    {
        // Goes through the variable's setter and not the field, because the marking and removing
        // of boxes that the tests look for happens there.
        RValue v = Real(value);
        Variable_SetValueBySlot(InstanceAsObject(self), Variable_BuiltIn_Find(name), kNoIndex, &v);
    }

    // The instances the space's tree holds at the point.
    static std::vector<CInstance*> At(int32_t space, float x, float y)
    {
        std::vector<CInstance*> found;
        // The search rectangle is a single point. The callback returns true after each find so
        // that the search goes on to further boxes.
        Collision_GetTree(space)->Search(
            x, y, x, y,
            [](void* data, void* context) {
                static_cast<std::vector<CInstance*>*>(context)->push_back(static_cast<CInstance*>(data));
                return true;
            },
            &found);
        return found;
    }
    static bool Holds(int32_t space, const CInstance* i, float x, float y)
    {
        for (const CInstance* found : At(space, x, y))
            if (found == i) return true;
        return false;
    }
};

TEST_F(CollisionSpaces, AnUnqueriedTypeWithoutEventsEntersTheTreeOnlyWhenAQueryPreparesIt)
{
    // The box covers 100 to 116, so (108, 108) is its middle. The instance exists and was flushed,
    // yet no tree has it.
    CInstance* loner = Put(kLoner, 100, 100);
    EXPECT_FALSE(loner->m_instanceFlags & INSTANCE_IN_COLLISION_TREE);
    EXPECT_TRUE(At(0, 108, 108).empty());

    CObjectType* type = nullptr;
    // The answer tells the kinds of target apart: 1 for an object type or -3, 2 for an instance id
    // and -1 for a type without instances. For 1 the boxes are in the tree when the call returns.
    EXPECT_EQ(1, Collision_PrepareTarget(kLoner, &type));
    EXPECT_EQ(&objects[kLoner], type);
    EXPECT_TRUE(Holds(0, loner, 108, 108));
    EXPECT_TRUE(objects[kLoner].m_flags & OBJECT_KEPT_IN_TREES);
    // Kept from now on: its moves reach the tree through the dirty list.
    loner->SetPosition(300, 300);
    Collision_FlushDirty();
    EXPECT_TRUE(Holds(0, loner, 308, 308));
    EXPECT_FALSE(Holds(0, loner, 108, 108));

    EXPECT_EQ(-1, Collision_PrepareTarget(kGrandchild, &type)) << "no instances";
    EXPECT_EQ(2, Collision_PrepareTarget(kInstanceIdBase + 5, &type)) << "an instance id";
}

TEST_F(CollisionSpaces, QueryingAllInstancesKeepsEveryTypeUntilTheRoomIsCleared)
{
    CInstance* loner = Put(kLoner, 0, 0);
    CInstance* base = Put(kBase, 50, 0);
    CObjectType* type = nullptr;
    EXPECT_EQ(1, Collision_PrepareTarget(-3, &type));
    EXPECT_TRUE(Holds(0, loner, 8, 8));
    EXPECT_TRUE(Holds(0, base, 58, 8));
    EXPECT_TRUE(Collision_AllObjectsQueried());
    // Clearing the room also forgets that all instances were queried, so types in the next room
    // aren't kept because of a query in this one.
    Room_Running()->Reset();
    EXPECT_FALSE(Collision_AllObjectsQueried());
}

TEST_F(CollisionSpaces, InstancesOfDifferentSpacesNeverFindOrPairWithEachOther)
{
    Collides(kBase, kBase);
    CInstance* room = Put(kBase, 0, 0);
    // Not made with Put, since that would flush before the layer is known. With the flags set
    // first, the box goes straight into the tree of space 2.
    CInstance* gui = Make(kBase);
    Collision_SetLayerFlags(gui, gui->m_instanceFlags | INSTANCE_ON_LAYER | INSTANCE_UI_LAYER | INSTANCE_GUI_LAYER);
    gui->SetSpriteIndex(0);
    Collision_FlushDirty();
    EXPECT_EQ(2, Collision_SpaceOf(gui));
    EXPECT_TRUE(Holds(0, room, 4, 4));
    EXPECT_FALSE(Holds(0, gui, 4, 4));
    EXPECT_TRUE(Holds(2, gui, 4, 4));

    // A confirmed pair makes its second instance a candidate again; none
    // is confirmed across spaces.
    room->MarkCollisionCandidate();
    Collision_ProcessEvents();
    EXPECT_FALSE(gui->m_candidateLink.linked);
    EXPECT_FALSE(room->m_candidateLink.linked);

    // Moved onto a room layer, it leaves the GUI space's tree and meets the other.
    Collision_SetLayerFlags(gui, gui->m_instanceFlags & ~(INSTANCE_UI_LAYER | INSTANCE_GUI_LAYER));
    // Checked before any flush: changing the layer takes the box out of the old tree at once. It
    // is looked for in the room's tree only after the events are processed.
    EXPECT_FALSE(Holds(2, gui, 4, 4));
    Collision_ProcessEvents();
    EXPECT_TRUE(Holds(0, gui, 4, 4));
    // Either instance may be the second of the pair, depending on which one's search found the
    // other, so one mark on either side is enough.
    EXPECT_TRUE(gui->m_candidateLink.linked || room->m_candidateLink.linked);
}

TEST_F(CollisionSpaces, ADeactivatedInstanceFoundThroughTheTreeGivesNoPair)
{
    Collides(kBase, kLoner);
    CInstance* mover = Put(kBase, 0, 0);
    CInstance* asleep = Put(kLoner, 4, 4);
    asleep->Deactivate();  // still in the tree until a rebuild
    // The search still meets the sleeping box, as the two overlap from 4 to 16, so the pair has to
    // be refused by a look at the instance itself.
    mover->MarkCollisionCandidate();
    Collision_ProcessEvents();
    EXPECT_FALSE(asleep->m_candidateLink.linked);

    asleep->Activate();
    // Marked again because processing the events used up the first mark.
    mover->MarkCollisionCandidate();
    Collision_ProcessEvents();
    EXPECT_TRUE(asleep->m_candidateLink.linked) << "a confirmed pair makes its second a candidate";
}

TEST_F(CollisionSpaces, ABoxMovedInsideASearchStaysStoredUntilTheNextFlush)
{
    CInstance* wall = Put(kLoner, 0, 0);
    // Nothing queries this type, so being solid is what puts the wall into the tree.
    Write(wall, "solid", 1);
    Collision_FlushDirty();
    ASSERT_TRUE(Holds(0, wall, 8, 8));
    Collision_GetTree(0)->Search(
        0, 0, 1, 1,
        [](void* data, void*) {
            auto* i = static_cast<CInstance*>(data);
            i->SetPosition(200, 0);
            // Brings the box up to date in the middle of the walk. Moving its entry now would
            // change the tree under the search, so the entry has to wait.
            i->EnsureBoundingBox();
            return true;
        },
        nullptr);
    // Box and tree disagree for a while: the box already starts at 200, while the tree still has
    // the wall at 0.
    EXPECT_EQ(200, wall->BoundingBox()[0]);
    EXPECT_TRUE(Holds(0, wall, 8, 8)) << "the tree is left alone during the search";
    EXPECT_FALSE(Holds(0, wall, 208, 8));
    Collision_FlushDirty();
    EXPECT_FALSE(Holds(0, wall, 8, 8));
    EXPECT_TRUE(Holds(0, wall, 208, 8));
}

TEST_F(CollisionSpaces, ABoxChangedWithoutATreeUpdateIsStillRemoved)
{
    CInstance* wall = Put(kLoner, 0, 0);
    Write(wall, "solid", 1);
    Collision_FlushDirty();
    wall->m_x = 5000;
    // Writing m_x directly marks nothing, and false leaves the tree alone, so the tree still has
    // the box at 0 while the instance says 5000. Removal can't rely on the present box to find the
    // entry.
    wall->ComputeBoundingBox(false);
    wall->RemoveFromCollisionTree();
    // Without a callback the search just returns its number of hits, here over an area wide enough
    // to meet a leftover at either place.
    EXPECT_EQ(0, Collision_GetTree(0)->Search(-1e9f, -1e9f, 1e9f, 1e9f, nullptr, nullptr));
}

TEST_F(CollisionSpaces, ADeactivatedInstanceStaysOutOfRebuiltTreesAndActivationMarksItDirty)
{
    CInstance* wall = Put(kLoner, 0, 0);
    Write(wall, "solid", 1);
    Collision_FlushDirty();
    wall->Deactivate();
    World_ApplyDeferred();
    Collision_RebuildTrees(true);
    EXPECT_FALSE(Holds(0, wall, 8, 8));
    EXPECT_FALSE(wall->m_instanceFlags & INSTANCE_IN_COLLISION_TREE);
    // A rebuild must not leave the sleeping wall on the dirty list, or the next flush would bring
    // its box back.
    EXPECT_FALSE(wall->m_dirtyLink.linked);
    wall->Activate();
    // The mark is set by Activate itself, before the upkeep runs. The flush below depends on it to
    // store the box again.
    EXPECT_TRUE(wall->m_dirtyLink.linked);
    World_ApplyDeferred();
    Collision_FlushDirty();
    EXPECT_TRUE(Holds(0, wall, 8, 8));
}

TEST_F(CollisionSpaces, ASweepOfMoreThan250DeadRebuildsTheTreesOnceInsteadOfRemovingEachBox)
{
    struct Case {
        int32_t dead;
        int64_t rebuilds;
    };
    // The rows sit on both sides of the limit: 250 dead are removed one by one, 251 cause a
    // rebuild, and 300 still cause just one.
    for (const Case c : {Case{250, 0}, Case{251, 1}, Case{300, 1}}) {
        Collision_ResetTrees();
        CInstance* survivor = Put(kLoner, -100, -100);
        Write(survivor, "solid", 1);
        for (int32_t n = 0; n < c.dead; ++n) {
            // Rows of 20 boxes, 20 units apart, so that 16-unit boxes don't touch: n = 250 lands
            // at (200, 240). The survivor lies clear of them at -100.
            CInstance* i = Put(kLoner, static_cast<float>(n % 20) * 20, static_cast<float>(n / 20) * 20);
            Write(i, "solid", 1);
        }
        Collision_FlushDirty();
        // The loop reads m_nextInRoom after the instance was destroyed, so it relies on the dead
        // staying linked until the sweep.
        for (CInstance* i = Room_Running()->activeHead; i; i = i->m_nextInRoom)
            if (i != survivor) Instance_Destroy(i);
        // The counter runs on from row to row, so the difference is what is compared.
        const int64_t before = Collision_Stats().rebuilds;
        Room_SweepDeadInstances(false);
        EXPECT_EQ(c.rebuilds, Collision_Stats().rebuilds - before) << c.dead << " dead";
        // Both ways of clearing must end the same, with the survivor's box as the one entry left.
        EXPECT_EQ(1, Collision_GetTree(0)->Search(-1e9f, -1e9f, 1e9f, 1e9f, nullptr, nullptr)) << c.dead << " dead";
        EXPECT_TRUE(Holds(0, survivor, -92, -92));
        // Left alive, it would join the next row's dead and push the count past the number under
        // test.
        Instance_Destroy(survivor);
        Room_SweepDeadInstances(false);
    }
}

TEST_F(CollisionSpaces, SettersOfPositionScaleAndSolidMarkTheBoxDirty)
{
    // kBase gets its place in the tree from this flag, so changes of position and scale matter for
    // it. kLoner has no such reason until solid is set.
    objects[kBase].m_flags |= OBJECT_COLLIDES;
    struct Case {
        int32_t object;
        const char* variable;
        double value;
    };
    for (const Case c : {Case{kBase, "x", 40}, Case{kBase, "image_xscale", 2}, Case{kLoner, "solid", 1}}) {
        CInstance* i = Put(c.object, 0, 0);
        // If the instance were already on the dirty list, the check after the write would prove
        // nothing.
        ASSERT_FALSE(i->m_dirtyLink.linked);
        Write(i, c.variable, c.value);
        EXPECT_TRUE(i->m_dirtyLink.linked) << c.variable;
        Collision_FlushDirty();
        EXPECT_TRUE(i->m_instanceFlags & INSTANCE_IN_COLLISION_TREE) << c.variable;
    }
}

TEST_F(CollisionSpaces, ClearingSolidDropsTheBoxUnlessSomethingElseKeepsIt)
{
    CInstance* wall = Put(kLoner, 0, 0);
    Write(wall, "solid", 1);
    Collision_FlushDirty();
    Write(wall, "solid", 0);
    // No flush comes before this check: clearing solid removes the box right away.
    EXPECT_FALSE(Holds(0, wall, 8, 8));

    objects[kBase].m_flags |= OBJECT_COLLIDES;
    CInstance* kept = Put(kBase, 0, 0);
    Write(kept, "solid", 1);
    Write(kept, "solid", 0);
    // OBJECT_COLLIDES is a second reason to keep the box, so losing solid must not remove it.
    EXPECT_TRUE(Holds(0, kept, 8, 8));
}

TEST_F(CollisionSpaces, ATypeWhoseAncestorIsKeptIsKeptWhenItsInstanceJoins)
{
    objects[kBase].m_flags |= OBJECT_COLLIDES;
    // Just the ancestor kBase carries the flag, set before the instance is made. The grandchild's
    // own type is marked as kept when this instance joins, while the unrelated kLoner stays
    // unmarked.
    CInstance* grandchild = Put(kGrandchild, 0, 0);
    EXPECT_TRUE(objects[kGrandchild].m_flags & OBJECT_KEPT_IN_TREES);
    EXPECT_TRUE(Holds(0, grandchild, 8, 8));
    EXPECT_FALSE(objects[kLoner].m_flags & OBJECT_KEPT_IN_TREES);
}

}  // namespace

}  // namespace collision_spaces_test
