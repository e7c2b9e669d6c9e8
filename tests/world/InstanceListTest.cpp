// The object types' instance lists after removals in any order, the id map
// with an id held twice and the handles that remember its answers, and the
// instances a with collects (own list, the table of all through the types'
// links, the activation-changed set) against the full scan of every
// instance, over random runs of creation, destruction, deactivation,
// activation, object changes, upkeeps and sweeps.
#include "WorldFixture.h"

#include "vm/FunctionTable.h"
#include "world/InstanceIterator.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace instance_list_test {

namespace {

std::vector<CInstance*> g_walked;
CInstance* g_doomed = nullptr;

// Records self; the first visit makes three instances of the walked types
// and destroys one still waiting.
void Walk(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (g_walked.empty()) {
        int32_t id = 100900;
        for (int32_t type : {kBase, kChild, kBase}) Instance_Create(0, 0, id++, type);
        Instance_Destroy(g_doomed);
    }
    g_walked.push_back(self);
    result = Real(0);
}

class InstanceListTest : public WorldTest {
protected:
    std::vector<CInstance*> Listed(const CInstanceList& list)
    {
        std::vector<CInstance*> out;
        for (CInstance* i : list) out.push_back(i);
        return out;
    }
    // What the iterator gives for an object target.
    std::vector<CInstance*> Iterated(int32_t target)
    {
        std::vector<CInstance*> out;
        CInstanceIterator it(target, nullptr, nullptr, false);
        for (CInstance* i; (i = it.Next()); it.Advance()) out.push_back(i);
        return out;
    }
    std::vector<CInstance*> Collected(int32_t target)
    {
        std::vector<CInstance*> out;
        VM_Hooks().collectInstances(
            target, [](CInstance* i, void* d) { static_cast<std::vector<CInstance*>*>(d)->push_back(i); }, &out);
        return out;
    }
    // The full scan the collection replaces: the own list, every instance
    // of the table of all that is of the object, the activation-changed set.
    std::vector<CInstance*> ScannedForWith(int32_t target)
    {
        std::vector<CInstance*> out;
        std::set<CInstance*> taken;
        auto take = [&](CInstance* i) {
            if (i->IsLive() && (i->m_instanceFlags & INSTANCE_CREATED) && taken.insert(i).second) out.push_back(i);
        };
        if (CObjectType* o = Object_FindByIndex(target)) {
            for (CInstance* i : o->m_instances) take(i);
        }
        for (CInstance* i : g_World.all)
            if (i && i->IsOf(target)) take(i);
        for (CInstance* i : g_World.activationChanged)
            if (i && i->IsOf(target)) take(i);
        return out;
    }
};

TEST_F(InstanceListTest, ListsKeepTheJoiningOrderAfterRemovalsInAnyOrder)
{
    // 100 instances (enough for the holes to be squeezed out) of the child,
    // the grandchild and the base in turn.
    constexpr int kCount = 100;
    auto indices = [](auto pick) {
        std::vector<int> v;
        for (int k = 0; k < kCount; ++k)
            if (pick(k)) v.push_back(k);
        return v;
    };
    std::vector<int> shuffled = indices([](int) { return true; });
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    shuffled.resize(80);
    std::vector<int> backwards = indices([](int k) { return k % 3 != 1; });
    std::reverse(backwards.begin(), backwards.end());
    std::vector<int> middleOut;
    for (int k = 0; k < kCount / 2; ++k) middleOut.insert(middleOut.end(), {kCount / 2 - 1 - k, kCount / 2 + k});
    struct Case {
        const char* name;
        std::vector<int> removed;  // in this order
    } const cases[] = {
        {"front first", indices([](int k) { return k < 70; })},
        {"back first, every third kept", backwards},
        {"every other", indices([](int k) { return k % 2 == 0; })},
        {"middle out, all of them", middleOut},
        {"shuffled", shuffled},
    };
    const int32_t kinds[] = {kChild, kGrandchild, kBase};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CInstance*> made;
        for (int k = 0; k < kCount; ++k) made.push_back(Make(kinds[k % 3]));
        std::vector<CInstance*> model = made;
        for (int k : c.removed) {
            CInstance* i = made[static_cast<size_t>(k)];
            i->m_object->RemoveInstance(i);
            model.erase(std::find(model.begin(), model.end(), i));
        }
        auto of = [&](auto keep) {
            std::vector<CInstance*> v;
            std::copy_if(model.begin(), model.end(), std::back_inserter(v), keep);
            return v;
        };
        auto exactly = [](int32_t type) { return [type](const CInstance* i) { return i->m_objectIndex == type; }; };
        EXPECT_EQ(Listed(objects[kBase].m_instancesWithDescendants), model);
        EXPECT_EQ(Listed(objects[kChild].m_instancesWithDescendants),
                  of([](const CInstance* i) { return i->m_objectIndex != kBase; }));
        EXPECT_EQ(Listed(objects[kGrandchild].m_instancesWithDescendants), of(exactly(kGrandchild)));
        for (int32_t type : kinds) {
            EXPECT_EQ(Listed(objects[type].m_instances), of(exactly(type)));
            EXPECT_EQ(objects[type].m_instances.Count(), of(exactly(type)).size());
        }
        EXPECT_EQ(Iterated(kBase), model);
        // Removed ones join again at the end; a second removal changes nothing.
        CInstance* back = made[static_cast<size_t>(c.removed.front())];
        back->m_object->RemoveInstance(back);
        back->m_object->AddInstance(back);
        model.push_back(back);
        EXPECT_EQ(Listed(objects[kBase].m_instancesWithDescendants), model);
        EXPECT_EQ(objects[back->m_objectIndex].m_instances.First(), of(exactly(back->m_objectIndex)).front());
        Instance_DeleteAll();
    }
}

TEST_F(InstanceListTest, EmptiedListsForgetTheirInstancesSafely)
{
    CInstance* a = Make(kChild);
    CInstance* b = Make(kChild);
    objects[kChild].Reset();  // the instances keep positions in lists that were emptied
    objects[kBase].m_instancesWithDescendants.Clear();
    CInstance* c = Make(kChild);  // takes a's old positions
    a->m_object->RemoveInstance(a);
    EXPECT_EQ(Listed(objects[kChild].m_instances), std::vector<CInstance*>{c});
    EXPECT_EQ(Listed(objects[kBase].m_instancesWithDescendants), std::vector<CInstance*>{c});
    b->m_object->RemoveInstance(b);
    c->m_object->RemoveInstance(c);
    EXPECT_TRUE(objects[kChild].m_instances.Empty());
    EXPECT_EQ(objects[kBase].m_instancesWithDescendants.First(), nullptr);
}

TEST_F(InstanceListTest, WithCollectsWhatTheFullScanCollects)
{
    // Object 9 names no type: instances changed into it keep only the index.
    const int32_t targets[] = {kBase, kChild, kLoner, kGrandchild, 9};
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        std::vector<CInstance*> known;
        Room_Running();
        for (int step = 0; step < 400; ++step) {
            const int op = pick(known.empty() ? 2 : 9);
            CInstance* some = known.empty() ? nullptr : known[static_cast<size_t>(pick(static_cast<int>(known.size())))];
            switch (op) {
            case 0:
                known.push_back(Make(targets[pick(4)]));
                break;
            case 1:  // joined but not yet created
                known.push_back(Room_CreateInstanceAtDepth(0, 0, 0, targets[pick(4)]));
                break;
            case 2:
                Instance_Destroy(some);
                break;
            case 3:
                some->Deactivate();
                break;
            case 4:
                some->Activate();
                break;
            case 5:
                some->ChangeObject(targets[pick(5)]);
                break;
            case 6:
                MainLoop_ProcessDeferred();
                break;
            case 7:
                Room_SweepDeadInstances(false);
                known.erase(std::remove_if(known.begin(), known.end(),
                                           [](const CInstance* i) { return i->m_allPosition < 0; }),
                            known.end());
                break;
            default:
                known.push_back(Make(targets[pick(4)]));
                break;
            }
            for (int32_t target : targets) {
                ASSERT_EQ(Collected(target), ScannedForWith(target)) << "step " << step << " target " << target;
            }
        }
        Instance_DeleteAll();
    }
}

TEST_F(InstanceListTest, AWithVisitsWhatItCollectedLessWhatItsBodyDestroyed)
{
    Function_Add("t_walk", Walk, 0);
    for (int32_t type : {kChild, kBase, kGrandchild, kBase, kLoner, kChild}) Make(type);
    g_World.all[0]->Deactivate();              // skipped
    g_World.all[4]->ChangeObject(kGrandchild);  // waits in the pending list, found in the table
    CInstance* moved = g_World.all[1];
    moved->m_object->RemoveInstance(moved);  // joins again behind the others
    moved->m_object->AddInstance(moved);
    const std::vector<CInstance*> collected = ScannedForWith(kBase);
    ASSERT_EQ(collected.size(), 5u);
    // Three or more run the last first, then the others backwards.
    std::vector<CInstance*> expected(collected.rbegin(), collected.rend());
    g_doomed = expected[2];
    expected.erase(expected.begin() + 2);
    g_walked.clear();
    EXPECT_EQ(Result("push.i.e 0\npushenv foot\nbody: call.i t_walk {argc=0}\npopz.v\nfoot: popenv body\n"), "undefined");
    EXPECT_EQ(g_walked, expected);
}

TEST_F(InstanceListTest, TheIdMapAnswersWithTheFirstInstanceThatTookAnId)
{
    CInstance* first = Make(kBase);
    CInstance* neighbour = Instance_Create(0, 0, first->m_id + 512, kBase);  // the same bucket of 512
    CInstance* second = Instance_Create(0, 0, first->m_id, kChild);
    EXPECT_EQ(Instance_FindById(first->m_id), first);
    second->RemoveFromIdMap();  // takes out the first node of the id
    EXPECT_EQ(Instance_FindById(first->m_id), second);
    EXPECT_EQ(Instance_FindById(neighbour->m_id), neighbour);
    first->RemoveFromIdMap();
    EXPECT_EQ(Instance_FindById(first->m_id), nullptr);
    first->RemoveFromIdMap();  // nothing left: nothing happens
    EXPECT_EQ(Instance_FindById(neighbour->m_id), neighbour);
    EXPECT_EQ(Instance_FindById(-5), nullptr);
}

// Ids close together, ids that share their low bits and ids taken up to
// three times, through growth of the map and removals from the middle of
// its runs: after each step every id finds the instance a list of takers
// per id names.
TEST_F(InstanceListTest, TheIdMapAnswersAsListsOfTakersThroughRandomAddsAndRemovals)
{
    const int32_t base = Make(kBase)->m_id + 1;
    std::vector<int32_t> ids;
    for (int32_t stride : {1, 128, 32768}) {
        for (int32_t n = 0; n < 40; ++n) ids.push_back(base + 1000 + stride * n);
    }
    std::map<int32_t, std::deque<CInstance*>> takers;
    std::vector<CInstance*> made;
    for (size_t n = 0; n < ids.size(); ++n) {
        for (size_t copy = 0; copy <= n % 7 / 5; ++copy) {  // some ids taken twice
            made.push_back(Instance_Create(0, 0, ids[n], kBase));
            takers[ids[n]].push_back(made.back());
        }
    }
    std::mt19937 random(7);
    for (int32_t step = 0; step < 3000; ++step) {
        CInstance* i = made[random() % made.size()];
        std::deque<CInstance*>& model = takers[i->m_id];
        if (random() % 2 && model.size() < 3) {
            i->AddToIdMap();
            model.push_back(i);
        } else {
            i->RemoveFromIdMap();
            if (!model.empty()) model.pop_front();
        }
        for (const auto& [id, queue] : takers)
            ASSERT_EQ(Instance_FindById(id), queue.empty() ? nullptr : queue.front()) << "step " << step << " id " << id;
    }
}

// A handle kept across the map's changes answers as the map does at each
// step: adds never disturb it, any removal makes it look again.
TEST_F(InstanceListTest, AHandleAnswersAsTheIdMapThroughAddsAndRemovals)
{
    CInstance* first = Make(kBase);
    const int32_t id = first->m_id;
    InstanceHandle held, neighbourHeld;
    CInstance* neighbour = nullptr;
    CInstance* second = nullptr;
    const std::function<void()> steps[] = {
        [] {},
        [&] { neighbour = Instance_Create(0, 0, id + 512, kBase); },
        [&] { second = Instance_Create(0, 0, id, kChild); },
        [&] { neighbour->RemoveFromIdMap(); },
        [&] { first->RemoveFromIdMap(); },
        [&] { second->RemoveFromIdMap(); },
        [&] { neighbour->AddToIdMap(); },
        [&] { second->AddToIdMap(); },
    };
    for (size_t n = 0; n < std::size(steps); ++n) {
        steps[n]();
        EXPECT_EQ(Instance_FindByHandle(id, held), Instance_FindById(id)) << "step " << n;
        EXPECT_EQ(Instance_FindByHandle(id + 512, neighbourHeld), Instance_FindById(id + 512)) << "step " << n;
    }
    EXPECT_EQ(Instance_FindByHandle(-5, held), nullptr);
}

}  // namespace

}  // namespace instance_list_test
