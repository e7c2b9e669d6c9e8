// The activation built-ins in process: collision spaces (the caller's by
// default, one given, or every space), ids that reach any space, destroyed
// instances that stay as they are, regions on either side, and candidate
// lists that follow the room between calls of one step.
#include "WorldFixture.h"

#include "world/ActivationBuiltins.h"
#include "world/CollisionSpaces.h"
#include "world/InstanceBuiltins.h"

#include <initializer_list>

namespace activation_test {

namespace {

class ActivationTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        InitInstanceFunctions();
    }

    void Call(const char* name, CInstance* self, const std::vector<double>& values)
    {
        std::vector<RValue> args;
        for (double v : values) args.push_back(Real(v));
        int32_t id;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        RValue result = {{0.0}, 0, RV_UNDEFINED};
        Function_Call(id, result, self, self, static_cast<int32_t>(args.size()), args.data());
    }

    CInstance* At(float x, float y, int32_t space = 0)
    {
        CInstance* i = Make(kLoner);
        i->SetPosition(x, y);
        if (space == 1) Collision_SetLayerFlags(i, i->m_instanceFlags | INSTANCE_ON_LAYER | INSTANCE_UI_LAYER);
        return i;
    }

    // "a" for active, "d" for deactivated, one letter an instance.
    static std::string States(std::initializer_list<const CInstance*> instances)
    {
        std::string s;
        for (const CInstance* i : instances) s += (i->m_instanceFlags & INSTANCE_DEACTIVATED) ? 'd' : 'a';
        return s;
    }
};

TEST_F(ActivationTest, SpacesTheCallerItsIdsAndEverySpace)
{
    CInstance* self = At(0, 0);
    CInstance* mate = At(10, 10);
    CInstance* ui = At(20, 20, 1);
    Call("instance_deactivate_all", self, {1});
    EXPECT_EQ("ada", States({self, mate, ui})) << "self kept, the other space untouched";
    Call("instance_deactivate_all", self, {0, 1});
    EXPECT_EQ("add", States({self, mate, ui})) << "space 1 given";
    Call("instance_activate_object", self, {static_cast<double>(ui->m_id)});
    EXPECT_EQ("ada", States({self, mate, ui})) << "an id reaches any space";
    Call("instance_activate_all", self, {});
    EXPECT_EQ("aaa", States({self, mate, ui}));
    Call("instance_deactivate_object", self, {kLoner, 1});
    EXPECT_EQ("aad", States({self, mate, ui})) << "an object in space 1";
    Call("instance_deactivate_all", self, {0, kEverySpace});
    EXPECT_EQ("ddd", States({self, mate, ui}));
    Call("instance_activate_object", self, {kLoner});
    EXPECT_EQ("aad", States({self, mate, ui})) << "an object in the caller's space";
    Call("instance_activate_object", self, {-3, kEverySpace});
    EXPECT_EQ("aaa", States({self, mate, ui}));
}

TEST_F(ActivationTest, DestroyedInstancesAreNeverReactivated)
{
    CInstance* self = At(0, 0);
    CInstance* gone = At(50, 50);
    Call("instance_deactivate_object", self, {static_cast<double>(gone->m_id)});
    // Destroyed while deactivated (its Destroy event deactivated it).
    gone->m_instanceFlags |= INSTANCE_DESTROYED;
    const std::vector<std::pair<const char*, std::vector<double>>> calls = {
        {"instance_activate_all", {}},
        {"instance_activate_object", {static_cast<double>(gone->m_id)}},
        {"instance_activate_object", {kLoner}},
        {"instance_activate_region", {0, 0, 100, 100, 1}},
    };
    for (const auto& [name, values] : calls) {
        Call(name, self, values);
        EXPECT_EQ("d", States({gone})) << name;
    }
}

TEST_F(ActivationTest, RegionsOnEitherSideAndInstancesWithoutSprites)
{
    CInstance* self = At(0, 0);
    CInstance* near = At(10, 10);
    CInstance* edge = At(100, 50);
    CInstance* far = At(300, 300);
    // Without sprites instances are points; the region's edges count as inside.
    Call("instance_deactivate_region", self, {0, 0, 100, 100, 0, 1});
    EXPECT_EQ("aaad", States({self, near, edge, far})) << "outside goes, self kept";
    Call("instance_deactivate_region", self, {5, 5, 90, 90, 1, 0});
    EXPECT_EQ("adad", States({self, near, edge, far})) << "inside goes";
    Call("instance_activate_region", self, {250, 250, 100, 100, 1});
    EXPECT_EQ("adaa", States({self, near, edge, far}));
    Call("instance_activate_region", self, {250, 250, 100, 100, 0});
    EXPECT_EQ("aaaa", States({self, near, edge, far}));
}

TEST_F(ActivationTest, CandidateListsFollowTheRoomWithinAStep)
{
    CInstance* self = At(0, 0);
    CInstance* first = At(10, 10);
    Call("instance_deactivate_all", self, {1});
    Call("instance_activate_all", self, {});
    EXPECT_EQ("aa", States({self, first}));
    // Made after the lists were built, in the same step.
    EXPECT_EQ(2u, Instance_ListActive(0, nullptr).size());
    CInstance* later = At(20, 20);
    EXPECT_EQ(3u, Instance_ListActive(0, nullptr).size());
    Call("instance_deactivate_all", self, {1});
    EXPECT_EQ("add", States({self, first, later}));
    Call("instance_activate_all", self, {});
    EXPECT_EQ("aaa", States({self, first, later}));
    // Destroyed since the lists were built: left as it is.
    Call("instance_deactivate_all", self, {1});
    Instance_Destroy(first);
    Call("instance_activate_all", self, {});
    EXPECT_EQ("ada", States({self, first, later}));
}

}  // namespace

}  // namespace activation_test
