// Event dispatch: the rules that hold events back, Clean Up, a type without
// the event, events and types changing between dispatches, non-instances,
// the nesting limit, inherited events and their current-event state, the
// event and alarm built-ins, and the state left after a script exception
// leaves an event.
#include "EventFixture.h"

namespace event_test {
namespace event_dispatch_test {
namespace {

using DispatchTest = EventTest;

// One instance goes through the whole table, and each row sets the pending change, both flags and
// the room's persistence afresh, so no row depends on the one before. The rows show the rule: a
// pending change holds events back unless the instance is on a UI layer, or the instance or room
// is persistent and the kind is one of Create, Destroy, Alarm, Other or Pre-Create. Persistence
// doesn't let Step or Keyboard through.
TEST_F(DispatchTest, RoomChangesHoldEventsBackByKindAndPersistence)
{
    struct Case {
        int32_t kind;
        bool pending, persistentInstance, persistentRoom, uiLayer;
        bool performs;
    };
    const Case cases[] = {
        {EVENT_STEP, false, false, false, false, true},
        {EVENT_STEP, true, false, false, false, false},
        {EVENT_CREATE, true, false, false, false, false},
        {EVENT_DRAW, true, false, false, false, false},
        {EVENT_COLLISION, true, false, false, false, false},
        {EVENT_STEP, true, false, false, true, true},
        {EVENT_DRAW, true, false, true, true, true},
        {EVENT_STEP, true, true, false, false, false},
        {EVENT_STEP, true, false, true, false, false},
        {EVENT_CREATE, true, true, false, false, true},
        {EVENT_DESTROY, true, true, false, false, true},
        {EVENT_ALARM, true, false, true, false, true},
        {EVENT_OTHER, true, true, false, false, true},
        {EVENT_PRE_CREATE, true, false, true, false, true},
        {EVENT_KEYBOARD, true, true, true, false, false},
    };
    // Each kind in the table gets a handler, so silence means the event was held back, not that
    // there was nothing to run.
    for (int32_t kind : {EVENT_CREATE, EVENT_DESTROY, EVENT_ALARM, EVENT_STEP, EVENT_COLLISION, EVENT_KEYBOARD,
                         EVENT_OTHER, EVENT_DRAW, EVENT_PRE_CREATE})
        On(kLoner, kind, 0, SayText("ran"));
    CInstance* i = Make(kLoner);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " pending " << c.pending << " persistent "
                                        << c.persistentInstance << "/" << c.persistentRoom << " ui " << c.uiLayer);
        // The 3 only has to differ from ROOM_CHANGE_NONE; no room is entered here.
        g_NewRoom = c.pending ? 3 : ROOM_CHANGE_NONE;
        // Both bits are cleared before the row's own are set, otherwise a flag from an earlier row
        // would stay on. The instance's other flags are kept.
        i->m_instanceFlags = (i->m_instanceFlags & ~(INSTANCE_PERSISTENT | INSTANCE_UI_LAYER)) |
                             (c.persistentInstance ? uint32_t{INSTANCE_PERSISTENT} : 0u) | (c.uiLayer ? uint32_t{INSTANCE_UI_LAYER} : 0u);
        g_World.room->persistent = c.persistentRoom;
        EXPECT_EQ(c.performs, Event_Perform(i, i, c.kind, 0));
        // Said() also empties the recorder, so the next row starts from silence.
        EXPECT_EQ(c.performs ? "ran" : "", Said());
    }
}

TEST_F(DispatchTest, CleanUpNeedsCreatedAndMissingEventsStillDispatch)
{
    On(kLoner, EVENT_CLEAN_UP, 0, SayText("clean"));
    CInstance* i = Make(kLoner);
    // Only the created bit changes between the refused and the performed Clean Up, so it alone
    // accounts for the difference.
    i->m_instanceFlags &= ~INSTANCE_CREATED;
    EXPECT_FALSE(Event_Perform(i, i, EVENT_CLEAN_UP, 0));
    EXPECT_EQ("", Said());
    i->m_instanceFlags |= INSTANCE_CREATED;
    EXPECT_TRUE(Event_Perform(i, i, EVENT_CLEAN_UP, 0));
    EXPECT_EQ("clean", Said());
    // A type without the event: dispatched, nothing runs.
    EXPECT_TRUE(Event_Perform(i, i, EVENT_STEP, 1));
    EXPECT_EQ("", Said());
    // No running room, no dispatch; null self neither.
    EXPECT_FALSE(Event_Perform(nullptr, i, EVENT_CLEAN_UP, 0));
    CRoom* room = g_World.room;
    // The room is taken away only for this one call and put back from the saved pointer.
    g_World.room = nullptr;
    EXPECT_FALSE(Event_Perform(i, i, EVENT_CLEAN_UP, 0));
    g_World.room = room;
}

TEST_F(DispatchTest, NonInstancesAreRefused)
{
    // event_perform_object reaches the dispatch without the game-ending handler.
    EXPECT_EQ(Result(CallWith("event_perform_object", {kLoner, EVENT_STEP, 0}), global),
              "error: Attempt to dispatch event on non-instance object");
    EXPECT_EQ(Result("call.i event_inherited {argc=0}\npopz.v\n", global),
              "error: Attempt to dispatch event on non-instance object");
}

TEST_F(DispatchTest, NestingStopsAtThirtyThreeAndTheDepthComesBack)
{
    // User Event 0 performs itself.
    On(kLoner, EVENT_OTHER, kEventUserBase, SayVariable("event_number") + CallWith("event_user", {0}));
    CInstance* i = Make(kLoner);
    // With errors suppressed, the failure at the limit is only noted in g_ErrorState.happened and
    // the test can go on. TearDown clears both fields.
    g_ErrorState.suppressed = true;
    // The outermost dispatch still counts as performed, although the innermost one was refused.
    EXPECT_TRUE(Event_Perform(i, i, EVENT_OTHER, kEventUserBase));
    EXPECT_TRUE(g_ErrorState.happened);
    EXPECT_EQ(0, g_EventState.depth);
    std::string expected;
    // One "real 10" per permitted level, 10 being the number of User Event 0. The space goes
    // before each entry but the first, as Say writes them.
    for (int n = 0; n < kEventDepthLimit; ++n) expected += (n ? " " : "") + std::string("real 10");
    EXPECT_EQ(expected, Said());
}

// Performs User Event 0 of self directly, without the handler that ends the game.
void PerformUser0(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*)
{
    // Calls PerformEvent itself rather than going through event_user, so the error travels up to
    // the script that called.
    PerformEvent(self, other, self->m_objectIndex, EVENT_OTHER, kEventUserBase);
    result = Real(0);
}

TEST_F(DispatchTest, TheThirtyThirdNestedEventRaisesTheRecursionMessage)
{
    Function_Add("t_perform_user0", PerformUser0, 0);
    On(kLoner, EVENT_OTHER, kEventUserBase, "call.i t_perform_user0 {argc=0}\npopz.v\n");
    CInstance* i = Make(kLoner);
    // The first call comes from script code as well, so the error unwinds through the nested
    // events and ends up in the result text. The depth must be back at 0 after that unwinding too.
    const std::string result = Result("call.i t_perform_user0 {argc=0}\npopz.v\n", InstanceAsObject(i));
    EXPECT_NE(std::string::npos,
              result.find("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting"))
        << result;
    EXPECT_EQ(0, g_EventState.depth);
}

TEST_F(DispatchTest, InheritedEventsKeepTheirDefiningTypeAndClimbOneLevelPerCall)
{
    On(kBase, EVENT_STEP, 0, SayText("base") + SayVariable("event_object"));
    // event_inherited has to start from the type that defines the running event. If it started
    // from the instance's own type, the grandchild's parent would be the child again and this
    // handler would call itself without end.
    On(kChild, EVENT_STEP, 0, SayText("child") + SayVariable("event_object") + "call.i event_inherited {argc=0}\npopz.v\n");
    On(kGrandchild, EVENT_STEP, 0, SayText("grandchild") + "call.i event_inherited {argc=0}\npopz.v\n");
    On(kBase, EVENT_CREATE, 0, SayVariable("event_object") + SayVariable("event_type"));
    // Has to follow the On calls: the inherited tables are built from the events the types have at
    // this moment.
    Inherit();
    CInstance* g = Make(kGrandchild);
    EXPECT_TRUE(Event_Perform(g, g, EVENT_STEP, 0));
    EXPECT_EQ("grandchild child object 1 base object 0", Said());
    // The grandchild's Create is its grandparent's, with that type current.
    EXPECT_TRUE(Event_Perform(g, g, EVENT_CREATE, 0));
    EXPECT_EQ("object 0 real 0", Said());
    EXPECT_EQ(0, g_EventState.depth);
}

TEST_F(DispatchTest, EachDispatchSeesTheEventTablesAndTheTypesAsTheyAreNow)
{
    CInstance* l = Make(kLoner);
    CInstance* c = Make(kChild);
    const auto step = [&](CInstance* i, int32_t number) {
        EXPECT_TRUE(Event_Perform(i, i, EVENT_STEP, number));
        return Said();
    };
    // The first dispatch comes before the event exists, so a remembered "nothing here" would show
    // up in the next check.
    EXPECT_EQ("", step(l, 0));
    On(kLoner, EVENT_STEP, 0, SayText("first"));
    EXPECT_EQ("first", step(l, 0));
    On(kLoner, EVENT_STEP, 0, SayText("second"));  // replaces the first
    EXPECT_EQ("second", step(l, 0));
    On(kLoner, EVENT_STEP, 1, SayText("begin"));
    EXPECT_EQ("begin", step(l, 1));
    EXPECT_EQ("second", step(l, 0));
    // A parent's event reaches the child once the tables are rebuilt.
    On(kBase, EVENT_STEP, 0, SayText("base"));
    // The child's table hasn't been rebuilt yet, so the base's new event doesn't reach it.
    EXPECT_EQ("", step(c, 0));
    Inherit();
    EXPECT_EQ("base", step(c, 0));
    EXPECT_EQ("second", step(l, 0));
    // The type leaves the object map, comes back, loses its events.
    Object_FreeAll();
    EXPECT_EQ("", step(l, 0));
    // The fixture's type object kept its events while it was out of the map, so adding it back is
    // enough to hear "second" again.
    Object_Add(&objects[kLoner]);
    EXPECT_EQ("second", step(l, 0));
    // Here the type stays in the map and only its contents are dropped.
    objects[kLoner].Reset();
    EXPECT_EQ("", step(l, 0));
}

TEST_F(DispatchTest, EventBuiltInsPerformOnSelf)
{
    On(kLoner, EVENT_OTHER, kEventUserBase + 3, SayText("user3") + SayVariable("event_number"));
    On(kBase, EVENT_STEP, 2, SayText("base end step"));
    CInstance* i = Make(kLoner);
    // event_user counts from kEventUserBase, so 3 performs number 10 + 3 = 13. The result is
    // "undefined" because CallWith drops what the built-in returns.
    EXPECT_EQ(Result(CallWith("event_user", {3}), InstanceAsObject(i)), "undefined");
    EXPECT_EQ("user3 real 13", Said());
    // Written out instead of using CallWith, because ret.v must hand back the result. Arguments
    // are pushed last first: 13 is the number, 7 the kind.
    EXPECT_EQ(Result("push.i 13\nconv.i.v\npush.i 7\nconv.i.v\ncall.i event_perform {argc=2}\nret.v\n", InstanceAsObject(i)),
              "bool 1");
    // Empties the recorder so that the next check hears only the base's event.
    Said();
    // Another type's event on self.
    EXPECT_EQ(Result(CallWith("event_perform_object", {kBase, EVENT_STEP, 2}), InstanceAsObject(i)), "undefined");
    EXPECT_EQ("base end step", Said());
}

TEST_F(DispatchTest, AlarmsOutsideTheRangeAndWithoutAnInstanceChangeNothing)
{
    CInstance* i = Make(kLoner);
    CScriptObject* self = InstanceAsObject(i);
    // Valid alarms are 0 to 11, so 12 is the first index past the end and -1 the last one before
    // the start.
    EXPECT_EQ(Result(CallWith("alarm_set", {12, 30}), self), "undefined");
    EXPECT_EQ(Result(CallWith("alarm_set", {-1, 30}), self), "undefined");
    EXPECT_EQ(Result(CallWith("alarm_set", {11, 30}), self), "undefined");
    for (int32_t a = 0; a < 11; ++a) EXPECT_EQ(-1, i->m_alarms[a]);
    EXPECT_EQ(30, i->m_alarms[11]);
    auto get = [&](int index, CScriptObject* on) {
        return Result("push.i " + std::to_string(index) + "\nconv.i.v\ncall.i alarm_get {argc=1}\nret.v\n", on);
    };
    EXPECT_EQ(get(11, self), "real 30");
    EXPECT_EQ(get(-1, self), "real -1");
    // An index out of range reads as -1, the same as an alarm that isn't set.
    EXPECT_EQ(get(12, self), "real -1");
    // The global scope has no alarms: nothing is written into it.
    EXPECT_EQ(Result(CallWith("alarm_set", {0, 30}), global), "undefined");
    EXPECT_EQ(get(0, global), "real -1");
    // A name that was never assigned serves as the yardstick: "alarm" must look just as absent on
    // the global scope.
    EXPECT_EQ(Var(global, "alarm"), Var(global, "never_given"));
}

void Fail(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Error_Raise("failing on purpose"); }

// try { event_inherited() } catch: the current event and depth are the
// outer event's again, however many times it happens, for errors raised
// inside the inner event and for script throws.
TEST_F(DispatchTest, AScriptExceptionLeavingAnEventRestoresTheEventState)
{
    Function_Add("t_fail", Fail, 0);
    // Number 0 fails inside a built-in and number 1 throws from script, so both ways out of the
    // inner event are covered.
    On(kBase, EVENT_STEP, 0, "call.i t_fail {argc=0}\npopz.v\n");
    On(kBase, EVENT_STEP, 1, "push.s \"broken\"\nconv.s.v\ncall.i @@throw@@ {argc=1}\npopz.v\n");
    // The hook takes the catch label first and -1 second, hence the reversed pushes. Both paths
    // unhook and meet at "after"; the catch path also ends the catch and pops one more value, so
    // the stack is balanced there.
    const std::string tryInherited =
        "push.i.e -1\nconv.i.v\npush.i catch\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n"
        "call.i event_inherited {argc=0}\npopz.v\n"
        "call.i @@try_unhook@@ {argc=0}\npopz.v\nb after\n"
        "catch: call.i @@try_unhook@@ {argc=0}\npopz.v\ncall.i @@finish_catch@@ {argc=0}\npopz.v\npopz.v\n"
        "after: ";
    for (int32_t number : {0, 1})
        On(kChild, EVENT_STEP, number, tryInherited + SayVariable("event_object") + SayVariable("event_number"));
    Inherit();
    CInstance* c = Make(kChild);
    std::string expected;
    // The laps alternate between the two failures, 20 of each. A depth that leaked one level per
    // failure would hit the nesting limit before the 40 laps were over.
    for (int n = 0; n < 40; ++n) {
        ASSERT_TRUE(Event_Perform(c, c, EVENT_STEP, n % 2));
        // Object 1 is the child. Object 0 here would mean that the base's event was still current
        // after the catch.
        expected += (n ? " " : "") + std::string("object 1 real ") + std::to_string(n % 2);
    }
    EXPECT_EQ(expected, Said());
    EXPECT_EQ(0, g_EventState.depth);
    // Events still run after 40 caught failures.
    On(kLoner, EVENT_STEP, 0, SayText("still"));
    CInstance* l = Make(kLoner);
    EXPECT_TRUE(Event_Perform(l, l, EVENT_STEP, 0));
    EXPECT_EQ("still", Said());
}

TEST_F(DispatchTest, EventAndKeyNames)
{
    const std::pair<int32_t, const char*> keys[] = {
        {112, "F1"}, {123, "F12"}, {65, "A-key"}, {48, "0-key"}, {98, "Keypad-2"}, {200, "<unknown>"},
        {0, "<no key>"}, {106, "Keypad *"}, {37, "<Left>"},
    };
    for (const auto& [key, name] : keys) EXPECT_STREQ(name, Event_KeyName(key)) << key;
    struct Case {
        int32_t kind, number;
        const char* name;
    };
    // A known kind with an unnamed number keeps its prefix and shows "<unknown>", as mouse 12
    // does; a kind without a name gives "<Unknown Event>" as a whole. User events are shown less
    // their base, so 13 reads "User Defined 3".
    const Case events[] = {
        {EVENT_CREATE, 0, "Create Event"},
        {EVENT_ALARM, 3, "Alarm Event for alarm 3"},
        {EVENT_STEP, 1, " Step Event1"},
        {EVENT_COLLISION, kLoner, " Step Eventobj_loner"},
        {EVENT_KEYBOARD, 65, "Keyboard Event for A-key Key"},
        {EVENT_MOUSE, 60, "Mouse Event for Mouse Wheel Up"},
        {EVENT_MOUSE, 12, "Mouse Event for <unknown>"},
        {EVENT_OTHER, 13, "Other Event: User Defined 3"},
        {EVENT_OTHER, 72, "Async Event: Save-Load"},
        {EVENT_OTHER, 64, "Async Event: <unknown>"},
        {EVENT_KEY_RELEASE, 112, "Key Release Event for F1 Key"},
        {EVENT_PRE_CREATE, 0, "PreCreate Event"},
        {EVENT_CLEAN_UP, 0, "<Unknown Event>"},
        {EVENT_TIMELINE_MOMENT, 0, "<Unknown Event>"},
    };
    for (const Case& c : events) EXPECT_STREQ(c.name, Event_Name(c.kind, c.number)) << c.kind << "/" << c.number;
}

}  // namespace
}  // namespace event_dispatch_test
}  // namespace event_test
