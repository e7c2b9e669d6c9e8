// The debugger's event list: texts are cut to 511 characters, and once 4096
// events are held further ones are dropped until the list is taken.
#include "core/DebugEvents.h"

#include <gtest/gtest.h>

#include <string>

namespace debug_event_list_test {

TEST(DebugEventList, HoldsAtMost4096UntilTakenAndCutsLongTexts)
{
    Debug_TakeEvents();
    const std::string long600(600, 'x');
    Debug_AddEvent(DEBUG_EVENT_MESSAGE, "%s", long600.c_str());
    for (size_t i = 1; i < kDebugEventsPerFrame; ++i) Debug_AddEvent(DEBUG_EVENT_LIFECYCLE, "event %zu", i);
    Debug_AddEvent(DEBUG_EVENT_MESSAGE, "dropped");
    std::vector<DebugEvent> events = Debug_TakeEvents();
    ASSERT_EQ(kDebugEventsPerFrame, events.size());
    EXPECT_EQ(std::string(511, 'x'), events[0].text);
    EXPECT_EQ("event 4095", events.back().text);
    Debug_AddEvent(DEBUG_EVENT_MESSAGE, "accepted again");
    events = Debug_TakeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("accepted again", events[0].text);
}

}  // namespace debug_event_list_test
