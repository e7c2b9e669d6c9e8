// Destruction waits for the sweep; room requests store only rooms that
// exist; a room added at run time has the defaults.
#include "EventFixture.h"

#include "world/Room.h"
#include "world/RoomFlow.h"

namespace event_test {
namespace room_life_test {
namespace {

class RoomLifeTest : public EventTest {
protected:
    void TearDown() override
    {
        Room_FreeAll();
        EventTest::TearDown();
    }
};

TEST_F(RoomLifeTest, ADestroyedInstanceStaysListedUntilTheSweep)
{
    CInstance* a = Make(kBase);
    CInstance* b = Make(kLoner);
    Instance_Destroy(a);
    Instance_Destroy(a);
    EXPECT_EQ(2, g_World.room->activeCount);
    EXPECT_EQ(a, Instance_FindById(a->m_id));
    Room_SweepDeadInstances(false);
    EXPECT_EQ(1, g_World.room->activeCount);
    EXPECT_EQ(b, g_World.room->activeHead);
    EXPECT_EQ(nullptr, Instance_FindById(a->m_id));
}

TEST_F(RoomLifeTest, DestroyWithoutEventsRunsCleanUpOnly)
{
    On(kBase, EVENT_DESTROY, 0, SayText("destroy"));
    On(kBase, EVENT_CLEAN_UP, 0, SayText("clean up"));
    CInstance* a = Make(kBase);
    CInstance* b = Make(kBase);
    Instance_DestroyTarget(a, a, a->m_id, false, false);
    EXPECT_EQ("clean up", Said());
    Instance_DestroyTarget(b, b, -1, true, false);
    Instance_DestroyTarget(b, b, -1, true, false);
    EXPECT_EQ("destroy clean up", Said());
}

TEST_F(RoomLifeTest, AStructsVariablesAreSetBeforeCreate)
{
    On(kBase, EVENT_CREATE, 0, SayVariable("v", "self"));
    CScriptObject* variables = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    SetVar(variables, "v", 5);
    g_ErrorState.suppressed = true;
    ASSERT_NE(nullptr, Instance_CreateDepth(kBase, 0, 0, 0, variables));
    EXPECT_EQ("real 5", Said());
    CScriptObject::Free(variables, false);
}

// Ids run to the largest int32, then start over above the base, skipping
// the ones still in use (a damaged room can name an id next to the top).
TEST_F(RoomLifeTest, InstanceIdsStartOverPastTheLargestInt32AndSkipLiveOnes)
{
    CInstance* live = Make(kBase);
    ASSERT_EQ(kInstanceIdBase + 1, live->m_id);
    g_World.lastInstanceId = INT32_MAX - 1;
    EXPECT_EQ(INT32_MAX, Room_CreateInstanceAtDepth(0, 0, 0, kBase)->m_id);
    EXPECT_EQ(kInstanceIdBase + 2, Room_CreateInstanceAtDepth(0, 0, 0, kBase)->m_id);
    g_World.instanceIdsWrapped = false;
}

TEST_F(RoomLifeTest, AGotoToNoRoomLeavesNoRoomPending)
{
    g_ErrorState.suppressed = true;
    Room_Add();
    for (int32_t index : {-5, 1, 99}) {
        g_NewRoom = ROOM_CHANGE_NONE;
        Room_RequestGoto(index);
        EXPECT_EQ(ROOM_CHANGE_ERROR_END, g_NewRoom) << index;
    }
    g_NewRoom = ROOM_CHANGE_NONE;
    Room_RequestGoto(0);
    EXPECT_EQ(0, g_NewRoom);
}

TEST_F(RoomLifeTest, AnAddedRoomHasTheDefaults)
{
    EXPECT_EQ(0, Room_Add());
    EXPECT_EQ(1, Room_Add());
    EXPECT_STREQ("__newroom1", Room_GetName(1));
    const CRoom& r = *g_Rooms.templates[1];
    EXPECT_EQ(640, r.width);
    EXPECT_EQ(480, r.height);
    EXPECT_EQ(30, r.speed);
    EXPECT_STREQ("<undefined>", Room_GetName(2));
}

}  // namespace
}  // namespace room_life_test
}  // namespace event_test
