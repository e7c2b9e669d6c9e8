// The input passes' seams: the update phase calls the passes only through
// its hook record, and the mouse and key passes stand aside for the debug
// overlay, run the gestures first and mark the profiler's "HandleMouse".
#include "world/EventFixture.h"

#include "input/IOState.h"
#include "input/InputPasses.h"
#include "vm/ProfileMarker.h"
#include "world/EventLists.h"
#include "world/GameFrame.h"
#include "world/InputEventHooks.h"

#include <utility>
#include <vector>

namespace event_test {
namespace input_seams_test {
namespace {

std::string g_calls;

class InputSeamsTest : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        // Unfilled while the test runs, as they are before the program's
        // install; put back afterwards.
        m_seams = std::exchange(Input_SeamHooks(), InputSeamHooks());
        m_events = std::exchange(World_InputEventHooks(), InputEventHooks());
        IO_Reset();
        On(kLoner, EVENT_KEYBOARD, 0, SayText("nokey"));
        On(kLoner, EVENT_MOUSE, 60, SayText("wheel"));
        On(kLoner, EVENT_STEP, 0, SayText("step"));
        Event_BuildObjectLists();
        Make(kLoner);
        g_IOState.wheelUp[0] = 1;
        g_calls.clear();
    }
    void TearDown() override
    {
        Input_SeamHooks() = m_seams;
        World_InputEventHooks() = m_events;
        // The joystick pass decided at its first call that this game has no
        // listener; the next game decides afresh.
        Input_ResetPasses();
        Event_FreeObjectLists();
        IO_Reset();
        EventTest::TearDown();
    }

    InputSeamHooks m_seams;
    InputEventHooks m_events;
};

TEST_F(InputSeamsTest, TheUpdatePhaseRaisesInputEventsOnlyThroughItsHooks)
{
    MainLoop_Update();
    EXPECT_EQ("step", Said()) << "unfilled: no input events";
    InputPasses_Install();
    MainLoop_Update();
    EXPECT_EQ("nokey wheel step", Said());
}

TEST_F(InputSeamsTest, TheOverlayTakesKeysOrMouseAndTheMousePassRunsGesturesFirstInsideItsMarker)
{
    InputSeamHooks& seams = Input_SeamHooks();
    seams.gestureProcess = [] { g_said += g_said.empty() ? "gestures" : " gestures"; };
    static const bool kProfiling = true;
    VMDebugHooks& vm = VM_DebugHooks();
    vm.profilerActive = &kProfiling;
    // The engine steps' markers only (the events' code runs have their own).
    static std::vector<int32_t> open;
    vm.profilerBegin = [](int32_t kind, int32_t id) {
        open.push_back(kind);
        if (kind == PROFILER_KIND_ENGINE_STEP) g_calls += "begin " + std::to_string(kind) + " " + std::to_string(id) + ";";
    };
    vm.profilerEnd = [] {
        if (open.back() == PROFILER_KIND_ENGINE_STEP) g_calls += "end;";
        open.pop_back();
    };
    HandleKeys();
    HandleMouse();
    EXPECT_EQ("nokey gestures wheel", Said());
    EXPECT_EQ("begin 6 9;end;", g_calls);

    seams.overlayWantsKeyboard = [] { return true; };
    seams.overlayHasMouse = [] { return true; };
    g_calls.clear();
    HandleKeys();
    HandleMouse();
    EXPECT_EQ("", Said()) << "neither keys nor mouse nor gestures";
    EXPECT_EQ("begin 6 9;end;", g_calls) << "the marker still brackets the pass";
    VM_ResetDebugHooks();
}

}  // namespace
}  // namespace input_seams_test
}  // namespace event_test
