// The view events in process: an event that changes another instance is
// seen by the walks after it, also within the same walk.
#include "EventFixture.h"

#include "world/EventLists.h"
#include "world/Room.h"

#include <algorithm>

namespace event_test {
namespace boundary_events_test {
namespace {

CInstance* g_moved = nullptr;

// t_move_in(): puts g_moved inside view 0.
void MoveIn(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    if (g_moved) g_moved->SetPosition(50, 50);
    result = Real(0);
}

bool Square(int32_t camera, float corners[8])
{
    const float square[8] = {0, 0, 100, 0, 100, 100, 0, 100};
    std::copy(square, square + 8, corners);
    return camera == 0;
}

class BoundaryEvents : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        Function_Add("t_move_in", MoveIn, 0);
        Room_ViewHooks().cameraQuad = Square;
        CRoom* room = Room_Running();
        room->viewsEnabled = true;
        room->views[0].visible = true;
        room->views[0].camera = 0;
    }
    void TearDown() override
    {
        Room_ViewHooks().cameraQuad = nullptr;
        g_moved = nullptr;
        EventTest::TearDown();
    }
};

TEST_F(BoundaryEvents, AnInstanceMovedByAnEarlierEventIsTestedWhereItIsNow)
{
    On(kLoner, EVENT_OTHER, 40, SayVariable("x", "self") + "call.i t_move_in {argc=0}\npopz.v\n");
    On(kLoner, EVENT_OTHER, 41, SayText("view 1"));
    Event_BuildObjectLists();
    Make(kLoner)->SetPosition(200, 50);
    g_moved = Make(kLoner);
    g_moved->SetPosition(300, 50);
    Instance_CheckOtherEvents();
    // View 1 has no camera: (0, 0, 0, 0), outside for both.
    EXPECT_EQ("real 200 view 1 view 1", Said());
}

}  // namespace
}  // namespace boundary_events_test
}  // namespace event_test
