// The instance built-ins through their registered handlers: finding,
// counting and measuring, the point and place list forms, copying, object
// change, rollback refusals and deferral, struct methods on new instances,
// the registration order, and the engine's own instances.
#include "EventFixture.h"

#include <gmock/gmock.h>

#include <functional>

#include "../vm/RaiseCapture.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "ds/DSList.h"
#include "os/Clock.h"
#include "startup/GameHeader.h"
#include "startup/Program.h"
#include "vm/Methods.h"
#include "world/InstanceBuiltins.h"
#include "world/InstanceSpriteHooks.h"
#include "world/Room.h"
#include "world/RoomFlow.h"

namespace event_test {
namespace instance_builtins_test {
namespace {

// Calls the instance, room, position and timing functions by their names and compares what they
// return, raise or leave behind with expected values. Call looks a name up, runs its handler with
// the arguments and self, and hands the result to a shared store; Show turns a result into text,
// and Raised gives the text of an error. The fixture registers the functions, installs one sprite
// shape and sets the id counters before a test. Options, lists and recorded selves are global, so
// its teardown resets them, while tests that change clocks, rooms or function hooks restore those
// themselves.
RValue Num(double d) { return RValue{{d}, 0, RV_NUMBER}; }
RValue RefOf(int32_t kind, int32_t index)
{
    RValue v{{0.0}, 0, RV_REF};
    // The kind takes the upper 32 bits and the index the lower 32. The index goes through uint32_t
    // first, so that -1 fills just the low half with ones; widened as a signed number it would
    // overwrite the kind too.
    v.i64 = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(kind)) << 32 | static_cast<uint32_t>(index));
    return v;
}

// Every sprite is a 16 x 16 box with its origin at the top left.
bool BoxSprite(int32_t, SpriteShape* out)
{
    out->width = out->height = 16;
    // The right and bottom edges are inclusive, so 15 goes with a width of 16: an instance at x 0
    // covers 0 up to, but not including, 16.
    out->bboxRight = out->bboxBottom = 15;
    out->frameCount = 1;
    return true;
}

// The message a call raises, without the report's heading.
std::string Raised(const std::function<void()>& code)
{
    const std::string text = RaisedBy(code);
    const size_t at = text.find(":\n");
    return at == std::string::npos ? text : text.substr(at + 2);
}

std::vector<CScriptObject*> g_methodSelves;
void RecordSelf(RValue& result, CInstance* self, CInstance*, int32_t, RValue*)
{
    g_methodSelves.push_back(InstanceAsObject(self));
    result = Real(0);
}

class InstanceBuiltinsTest : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        InitInstanceFunctions();
        DSList_InstallInstanceHooks();
        Instance_SpriteHooks().shape = BoxSprite;
        // Make numbers instances from here, so the first one in a test is kInstanceIdBase + 1 and
        // the third kInstanceIdBase + 3, which PositionBuiltins relies on to find its loner.
        nextId = kInstanceIdBase + 1;
        // Ids handed out by the engine follow this counter. Starting it 100 above the base keeps
        // them clear of the ids Make uses: the first copied or created instance gets
        // kInstanceIdBase + 101.
        g_World.lastInstanceId = kInstanceIdBase + 100;
    }
    void TearDown() override
    {
        Kept().FreeAll();
        DS_FreeAll();
        Instance_SpriteHooks() = InstanceSpriteHooks();
        // ObjectChange ends with this switched off, and it would make instance_change raise in the
        // tests after it.
        g_GameOptions.instanceChangeAllowed = true;
        g_World.deferredDestructions = 0;
        g_methodSelves.clear();
        EventTest::TearDown();
    }

    // Static, so that the lambdas given to Raised can use it without capturing the fixture. The
    // same instance is passed as self and as other, null by default, which is how a call with no
    // current instance is tested.
    static RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result{{0.0}, 0, RV_UNDEFINED};
        Function_Call(id, result, self, self, static_cast<int32_t>(args.size()), args.data());
        return Kept().Keep(result);
    }
    // Instances as "instance <id>", other values as the harness shows them.
    static std::string Show(const RValue& v)
    {
        // The upper half must be the instance kind; a reference of another kind goes to ShowValue.
        // The low half is read back as signed, so the answer for nothing found prints as "instance
        // -4" and not as 4294967292.
        if (RValue_GetKind(&v) == RV_REF && (v.i64 >> 32) == REFKIND_INSTANCE)
            return "instance " + std::to_string(static_cast<int32_t>(v.i64));
        return ShowValue(v);
    }
    static std::string Text(const CInstance* i) { return "instance " + std::to_string(i->m_id); }
    static KeptValues& Kept()
    {
        static KeptValues kept;
        return kept;
    }

    CInstance* At(int32_t object, float x, float y, int32_t sprite = -1)
    {
        CInstance* i = Make(object);
        i->SetPosition(x, y);
        if (sprite >= 0) i->SetSpriteIndex(sprite);
        return i;
    }
    static std::string Listed(int32_t list)
    {
        const CDSList* l = g_DSLists.At(list);
        std::string shown;
        // Entries are joined by single spaces in list order, with none before the first, so an
        // empty list gives an empty string and a wrong order fails the comparison.
        for (int32_t n = 0; n < l->m_count; ++n) shown += (n ? " " : "") + Show(l->m_entries[n]);
        return shown;
    }
};

// The instances stand at x 0, 10 and -10. With the first one deactivated, two candidates are left,
// both 10 away from the origin, so the first listed wins the tie. From (9, 0) the child is 1 away
// and the loner 19, which separates nearest from furthest.
TEST_F(InstanceBuiltinsTest, FindCountAndMeasure)
{
    CInstance* first = At(kBase, 0, 0);
    CInstance* child = At(kChild, 10, 0);
    CInstance* loner = At(kLoner, -10, 0);
    first->Deactivate();
    const std::string none = "instance -4";
    const std::string id = Text(child);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::string expected;
    };
    // A reference counts by its kind, not just its number: kChild as an object reference exists,
    // while the same index as a sprite reference does not. An out-of-range position in
    // instance_find, a negative one included, gives the none result.
    const Case cases[] = {
        {"instance_find", {Num(kBase), Num(0)}, id},  // the deactivated first one is skipped
        {"instance_find", {Num(kBase), Num(1)}, none},
        {"instance_find", {Num(-3), Num(-1)}, none},
        {"instance_exists", {RefOf(REFKIND_SPRITE, kChild)}, "real 0"},
        {"instance_exists", {RValue{{0.0}, 0, RV_UNDEFINED}}, "real 0"},
        {"instance_exists", {RefOf(REFKIND_OBJECT, kChild)}, "real 1"},
        {"instance_exists", {Num(first->m_id)}, "real 0"},
        {"instance_number", {Num(kBase)}, "real 1"},
        {"instance_number", {Num(-3)}, "real 2"},
        {"instance_number", {Num(-1)}, "real 1"},  // self is the loner
        {"instance_number", {Num(child->m_id)}, "real 1"},
        {"instance_nearest", {Num(0), Num(0), Num(child->m_id)}, none},  // an id names no candidates
        {"instance_nearest", {Num(0), Num(0), Num(-3)}, id},             // equal distances: the first listed
        {"instance_nearest", {Num(9), Num(0), Num(kLoner)}, Text(loner)},
        {"instance_furthest", {Num(9), Num(0), Num(-3)}, Text(loner)},
        {"instance_furthest", {Num(0), Num(0), Num(7)}, none},
        {"instance_id_get", {Num(1)}, id},
        {"instance_id_get", {Num(3)}, none},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Show(Call(c.name, c.args, loner))) << c.name;
}

TEST_F(InstanceBuiltinsTest, PointAndPlaceListForms)
{
    // The box at (-8, -8) reaches up to 8 and the one at (0, 0) up to 16, so (5, 5) lies in both.
    // This one is made first but its position is about 18.4 from that point, against 7.1 for the
    // other, so list order and distance order differ.
    CInstance* far = At(kBase, -8, -8, 0);
    CInstance* near = At(kChild, 0, 0, 0);
    At(kLoner, 40, 40, 0);
    const int32_t list = DSExt_ListCreate();
    const std::string farThenNear = Text(far) + " " + Text(near);
    const std::string nearThenFar = Text(near) + " " + Text(far);

    EXPECT_EQ("real 2", Show(Call("instance_position_list", {Num(5), Num(5), Num(kBase), Num(list), Num(0)})));
    EXPECT_EQ(farThenNear, Listed(list));
    DSExt_ListClear(list);
    EXPECT_EQ("real 2", Show(Call("instance_position_list", {Num(5), Num(5), Num(-3), Num(list), Num(1)})));
    EXPECT_EQ(nearThenFar, Listed(list));
    EXPECT_EQ("real 0", Show(Call("instance_position_list", {Num(100), Num(5), Num(-3), Num(list), Num(1)})));
    EXPECT_EQ(nearThenFar, Listed(list));  // no hits leave the list as it was

    EXPECT_EQ(Text(far), Show(Call("instance_position", {Num(5), Num(5), Num(kBase)})));
    EXPECT_EQ("instance -4", Show(Call("instance_position", {Num(5), Num(5), Num(-1)}, near)));
    // Instances of another collision space are found only from that space.
    far->m_instanceFlags |= INSTANCE_UI_LAYER;
    EXPECT_EQ(Text(near), Show(Call("instance_position", {Num(5), Num(5), Num(kBase)})));
    // The same point and target now give the other instance, because self lies in the UI space and
    // the search follows self.
    EXPECT_EQ(Text(far), Show(Call("instance_position", {Num(5), Num(5), Num(kBase)}, far)));
    far->m_instanceFlags &= ~INSTANCE_UI_LAYER;
    // Self placed at (36, 36) meets the loner only, and is put back.
    EXPECT_EQ("real 1", Show(Call("instance_place_list", {Num(36), Num(36), Num(-3), Num(list), Num(0)}, near)));
    // The test for a place moves self and has to undo it. The left edge of the box is checked as
    // well, since a box still computed for x 36 would upset later tests for hits.
    EXPECT_EQ(0.0f, near->m_x);
    EXPECT_EQ(0.0f, near->BoundingBox()[0]);
    DSExt_ListClear(list);
    EXPECT_EQ("real 0", Show(Call("instance_place_list", {Num(100), Num(100), Num(-3), Num(list), Num(0)}, near)));

    EXPECT_EQ("Data structure with index does not exist.",
              Raised([] { Call("instance_position_list", {Num(0), Num(0), Num(-3), Num(99), Num(0)}); }));
    EXPECT_THAT(Raised([] { Call("instance_position", {Num(0), Num(0), RefOf(REFKIND_SPRITE, 0)}); }),
                testing::HasSubstr("instance_position being called with handle that isn't a tilemap, instance or "
                                   "object 16777217"));
    EXPECT_EQ("current self is not an instance", Raised([] { Call("instance_place", {Num(0), Num(0), Num(-3)}); }));
}

// Create reports the variable v, so "pre real 5" shows both the order of the events and that the
// source's variables are on the copy before Create runs.
TEST_F(InstanceBuiltinsTest, ACopyTakesTheNextIdAndRunsPreCreateThenCreate)
{
    On(kBase, EVENT_PRE_CREATE, 0, SayText("pre"));
    On(kBase, EVENT_CREATE, 0, SayVariable("v", "self"));
    Inherit();
    CInstance* source = At(kBase, 3, 4);
    SetVar(source, "v", 5);
    source->m_instanceFlags |= INSTANCE_ON_LAYER;
    const int32_t expectedId = g_World.lastInstanceId + 1;
    EXPECT_EQ("instance " + std::to_string(expectedId), Show(Call("instance_copy", {Num(1)}, source)));
    EXPECT_EQ("pre real 5", Said());
    CInstance* copy = Instance_FindById(expectedId);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(copy, g_World.room->activeTail);
    EXPECT_EQ(3.0f, copy->m_x);
    EXPECT_EQ(0u, copy->m_instanceFlags & INSTANCE_ON_LAYER);
    Call("instance_copy", {Num(0)}, source);
    EXPECT_EQ("", Said());
    CScriptObject* plain = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    EXPECT_EQ("instance_copy : source is not an instance",
              Raised([plain] { Call("instance_copy", {Num(1)}, ObjectAsInstance(plain)); }));
    CScriptObject::Free(plain, false);
}

TEST_F(InstanceBuiltinsTest, ObjectChange)
{
    On(kBase, EVENT_DESTROY, 0, SayText("destroy"));
    On(kBase, EVENT_CLEAN_UP, 0, SayText("clean-up"));
    On(kLoner, EVENT_PRE_CREATE, 0, SayText("pre"));
    On(kLoner, EVENT_CREATE, 0, SayText("create"));
    Inherit();
    CInstance* a = At(kBase, 0, 0);
    a->m_depth = 7;
    a->m_instanceFlags |= INSTANCE_MANAGED;
    // With events asked for, the old object's Destroy and Clean Up run first and the new object's
    // Pre-Create and Create after them, on the same instance.
    Call("instance_change", {Num(kLoner), Num(1)}, a);
    EXPECT_EQ("destroy clean-up pre create", Said());
    EXPECT_EQ(kLoner, a->m_objectIndex);
    EXPECT_EQ(7.0f, a->m_depth);
    EXPECT_NE(0u, a->m_instanceFlags & INSTANCE_MANAGED);
    // Destroy has run, but the instance lives on, so neither mark of destruction may stay on it;
    // otherwise it would be treated as gone.
    EXPECT_EQ(0u, a->m_instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DESTROY_STARTED));
    EXPECT_EQ(Text(a), Show(Call("instance_find", {Num(kLoner), Num(0)})));
    Call("instance_change", {Num(kLoner), Num(1)}, a);  // into its own object
    EXPECT_EQ("", Said());
    Call("instance_change", {Num(kChild), Num(0)}, a);
    EXPECT_EQ("", Said());
    EXPECT_EQ(kChild, a->m_objectIndex);

    EXPECT_EQ("Asking to change into non-existing object: 9",
              Raised([a] { Call("instance_change", {Num(9), Num(1)}, a); }));
    g_GameOptions.instanceChangeAllowed = false;
    EXPECT_EQ("Calling instance_change when it is marked as deprecated",
              Raised([a] { Call("instance_change", {Num(kBase), Num(1)}, a); }));
}

TEST_F(InstanceBuiltinsTest, ManagedInstancesAreRefusedOrDeferredUnderRollback)
{
    On(kBase, EVENT_DESTROY, 0, SayText("destroy"));
    On(kLoner, EVENT_DESTROY, 0, SayText("destroy"));
    Inherit();
    objects[kBase].m_flags |= OBJECT_MANAGED;
    CInstance* a = At(kBase, 0, 0);  // managed by its object
    // While this hook reports a depth of 1, changes to managed instances are refused. With no
    // reason hook installed the message ends in "No error"; installing one below replaces that
    // text.
    VM_Hooks().rollbackReadOnlyDepth = [] { return 1; };
    EXPECT_EQ("Unable to change managed object: No error",
              Raised([a] { Call("instance_change", {Num(kLoner), Num(1)}, a); }));
    VM_Hooks().rollbackReadOnlyReason = [] { return "Managed object can't be changed during the draw event"; };
    EXPECT_EQ("Unable to change managed object: Managed object can't be changed during the draw event",
              Raised([a] { Call("instance_change", {Num(kLoner), Num(1)}, a); }));
    EXPECT_EQ("Unable to destroy managed object during draw or destroy event and before the rollback start event.",
              Raised([a] { Call("instance_destroy", {Num(a->m_id)}); }));

    VM_Hooks().rollbackReadOnlyDepth = nullptr;
    // Static because the hook keeps the address, not the value.
    static const bool kRollbackOn = true;
    VM_Hooks().rollbackActive = &kRollbackOn;
    g_World.rollbackFrame = 42;
    // The Destroy event does not run yet. The instance is marked as pending, the frame 42 is
    // stored on it, and INSTANCE_DESTROYED stays clear.
    Call("instance_destroy", {Num(a->m_id)});
    EXPECT_EQ("", Said());
    EXPECT_EQ(INSTANCE_PENDING_DESTROY | INSTANCE_PENDING_DESTROY_EVENTS,
              a->m_instanceFlags & (INSTANCE_PENDING_DESTROY | INSTANCE_PENDING_DESTROY_EVENTS | INSTANCE_DESTROYED));
    EXPECT_EQ(42, a->m_deferredDestroyFrame);
    Call("instance_destroy", {Num(a->m_id), Num(0)});  // a second request changes nothing
    EXPECT_EQ(1, g_World.deferredDestructions);
    EXPECT_NE(0u, a->m_instanceFlags & INSTANCE_PENDING_DESTROY_EVENTS);
    // A pending instance already counts as gone for scripts, although it is still in memory.
    EXPECT_EQ("real 0", Show(Call("instance_exists", {Num(a->m_id)})));
    // An unmanaged instance is destroyed at once.
    CInstance* b = At(kLoner, 0, 0);
    Call("instance_destroy", {}, b);
    EXPECT_EQ("destroy", Said());
}

// A method the struct defines for itself runs with the new instance as
// self, in its Create event and later through the struct.
TEST_F(InstanceBuiltinsTest, AStructMethodRunsOnTheNewInstance)
{
    // The Create event calls the variable m of self without arguments, so m must already be on the
    // instance when Create runs; RecordSelf then notes who self was.
    On(kBase, EVENT_CREATE, 0, "push.i.e 0\nconv.i.v\npush.v $m$ {self}\ncall.v {argc=0}\npopz.v\n");
    Inherit();
    CScriptObject* variables = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    // The test holds the struct through plain C++ pointers, which the collector cannot see. The
    // root keeps it alive across the calls below until it is removed.
    GC_AddRoot(variables);
    CScriptMethod* method = Function_MakeNative(RecordSelf, 0);
    // Binding the method to the struct makes it one of the struct's own, the kind that is bound
    // anew when the struct is given to an instance.
    RValue_SetObject(&method->m_boundSelf, variables);
    RValue methodValue;
    RValue_SetObject(&methodValue, method);
    variables->AddRValue("m", &methodValue, 0);
    RValue structValue;
    RValue_SetObject(&structValue, variables);
    const RValue made = Call("instance_create_depth", {Num(0), Num(0), Num(0), Num(kBase), structValue});
    CInstance* instance = Instance_FindById(static_cast<int32_t>(made.i64));
    ASSERT_NE(nullptr, instance);
    RValue result{{0.0}, 0, RV_UNDEFINED};
    // Called through the struct this time, with no self or other given. The instance must still
    // come from the method's binding, which gives the second entry in g_methodSelves.
    Method_Call(nullptr, nullptr, &result, 0, nullptr, variables->FindVariableByName("m"));
    EXPECT_THAT(g_methodSelves, testing::ElementsAre(InstanceAsObject(instance), InstanceAsObject(instance)));
    EXPECT_NE(method, instance->FindVariableByName("m")->obj);  // the instance holds its own copy
    GC_RemoveRoot(variables);
    EXPECT_EQ("argument 5 needs to be a struct",
              Raised([] { Call("instance_create_depth", {Num(0), Num(0), Num(0), Num(kBase), Num(1)}); }));
}

TEST_F(InstanceBuiltinsTest, EngineInstancesAreOfTheInternalObject)
{
    const int32_t savedInternal = g_InternalObjectIndex;
    g_InternalObjectIndex = kLoner;
    On(kLoner, EVENT_CREATE, 0, SayText("create"));
    Inherit();
    const int32_t expectedId = g_World.lastInstanceId + 1;
    CInstance* made = Room_CreateInstance(2, 3);
    EXPECT_EQ(expectedId, made->m_id);
    EXPECT_EQ(kLoner, made->m_objectIndex);
    EXPECT_EQ(made, g_World.room->activeTail);
    EXPECT_EQ(made, Instance_FindById(expectedId));
    EXPECT_EQ("", Said());

    // The global dummy instance: made at room start, in no list, gone at room end.
    Instance_DeleteAll();
    g_Rooms.templates.push_back(new CRoom());
    Room_Start(0, false);
    ASSERT_NE(nullptr, g_World.dummy);
    EXPECT_EQ(kLoner, g_World.dummy->m_objectIndex);
    // The dummy has an id and an object but is kept apart: the room counts no active instances and
    // a lookup by that id finds nothing.
    EXPECT_EQ(0, g_World.room->activeCount);
    EXPECT_EQ(nullptr, Instance_FindById(g_World.dummy->m_id));
    Room_End(false);
    EXPECT_EQ(nullptr, g_World.dummy);
    Room_FreeAll();
    g_InternalObjectIndex = savedInternal;
}

TEST_F(InstanceBuiltinsTest, PositionBuiltins)
{
    On(kBase, EVENT_DESTROY, 0, SayVariable("v", "self"));
    Inherit();
    CInstance* first = At(kBase, 0, 0, 0);
    // The boxes run from 0 to 16 and from 4 to 20, so (5, 5) is in both while (2, 2) is in the
    // first alone. The loner covers 40 to 56 and is the one at (45, 45).
    CInstance* second = At(kChild, 4, 4, 0);
    At(kLoner, 40, 40, 0);
    SetVar(first, "v", 1);
    SetVar(second, "v", 2);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* expected;
    };
    // Both on a UI layer: position_empty sees them only from that space.
    first->m_instanceFlags |= INSTANCE_UI_LAYER;
    second->m_instanceFlags |= INSTANCE_UI_LAYER;
    // With the loner as self, (5, 5) is empty to position_empty, which keeps to self's space, yet
    // position_meeting finds the UI instances at the same point.
    const Case cases[] = {
        {"position_empty", {Num(5), Num(5)}, "real 1"},
        {"position_empty", {Num(45), Num(45)}, "real 0"},
        {"position_meeting", {Num(5), Num(5), Num(kChild)}, "real 1"},
        {"position_meeting", {Num(2), Num(2), Num(kChild)}, "real 0"},
        {"position_meeting", {Num(5), Num(5), Num(second->m_id)}, "real 1"},
        {"position_meeting", {Num(5), Num(5), Num(-3)}, "real 1"},
        {"position_meeting", {Num(5), Num(5), Num(-1)}, "real 0"},  // self: the loner
        {"position_meeting", {Num(45), Num(45), Num(-1)}, "real 1"},
        {"position_meeting", {Num(5), Num(5), RefOf(REFKIND_OBJECT, kBase)}, "real 1"},
    };
    CInstance* loner = Instance_FindById(kInstanceIdBase + 3);
    for (const Case& c : cases) EXPECT_EQ(c.expected, Show(Call(c.name, c.args, loner))) << c.name << &c - cases;
    EXPECT_EQ("real 0", Show(Call("position_empty", {Num(5), Num(5)}, first)));
    EXPECT_THAT(Raised([] { Call("position_meeting", {Num(0), Num(0), RefOf(REFKIND_SPRITE, 0)}); }),
                testing::HasSubstr("position_meeting being called with handle that isn't a tilemap, instance or "
                                   "object 16777217"));

    g_GameOptions.instanceChangeAllowed = false;
    EXPECT_EQ("Calling position_change when it is marked as deprecated",
              Raised([] { Call("position_change", {Num(5), Num(5), Num(kLoner), Num(0)}); }));
    g_GameOptions.instanceChangeAllowed = true;
    EXPECT_EQ("Asking to change into non-existing object: 9",
              Raised([] { Call("position_change", {Num(5), Num(5), Num(9), Num(0)}); }));
    Call("position_change", {Num(45), Num(45), Num(kChild), Num(0)});
    EXPECT_EQ(kChild, loner->m_objectIndex);

    // Called without self, and still it reaches both UI instances, unlike position_empty. Each one
    // says its v in its Destroy event, which gives the order.
    Call("position_destroy", {Num(5), Num(5)});
    EXPECT_EQ("real 1 real 2", Said());  // both, in list order
    EXPECT_NE(0u, first->m_instanceFlags & INSTANCE_DESTROYED);
    EXPECT_NE(0u, second->m_instanceFlags & INSTANCE_DESTROYED);
    EXPECT_EQ(0u, loner->m_instanceFlags & INSTANCE_DESTROYED);
}

TEST_F(InstanceBuiltinsTest, RoomNeighbours)
{
    for (int n = 0; n < 3; ++n) g_Rooms.templates.push_back(new CRoom());
    // The order of play differs from the order of the indices, so stepping the index by one would
    // give wrong answers: before room 0 comes 2, and after room 1 comes nothing.
    g_GameHeader.roomOrder = {2, 0, 1};
    struct Case {
        const char* name;
        int32_t room;
        int32_t expected;
    };
    const Case cases[] = {
        {"room_previous", 2, -1}, {"room_previous", 0, 2}, {"room_previous", 1, 0},
        {"room_next", 1, -1},     {"room_next", 2, 0},     {"room_next", 0, 1},
    };
    for (const Case& c : cases) {
        const RValue r = Call(c.name, {RefOf(REFKIND_ROOM, c.room)});
        // With no neighbour the result is still a room reference, with -1 as its index, not a
        // plain number.
        EXPECT_EQ(REFKIND_ROOM, r.i64 >> 32) << c.name << c.room;
        EXPECT_EQ(c.expected, static_cast<int32_t>(r.i64)) << c.name << c.room;
    }
    EXPECT_THAT(Raised([] { Call("room_next", {Num(99)}); }),
                testing::HasSubstr("room_next argument 1 invalid reference to (room) - requested 99 max is 3"));
    EXPECT_THAT(Raised([] { Call("room_previous", {Num(-1)}); }),
                testing::HasSubstr("room_previous argument 1 invalid reference to (room) - requested -1 max is 3"));
    g_GameHeader.roomOrder.clear();
    Room_FreeAll();
}

int64_t g_virtualNanos = 0;
std::vector<int64_t> g_sleeps;
int64_t VirtualNanos() { return g_virtualNanos; }
// Takes a point in time, not a length, and notes how long is left until then. The clock jumps to
// that point but does not go back when it has already passed.
void VirtualSleep(int64_t deadline)
{
    g_sleeps.push_back(deadline - g_virtualNanos);
    g_virtualNanos = std::max(g_virtualNanos, deadline);
}

TEST_F(InstanceBuiltinsTest, SleepAndSchedulerResolution)
{
    os::Clock_Hooks().nanos = VirtualNanos;
    os::Clock_Hooks().sleepUntilNanos = VirtualSleep;
    // 4294968 ms is 4294968000 microseconds, 704 more than 2^32, so a 32-bit count would shrink it
    // to a sleep of 704 microseconds. It must come out as the 3 s limit instead. With 0 and -5
    // adding no entry, six calls give four sleeps.
    for (double millis : {5000.0, 0.0, -5.0, 20.0, 3000000.0, 4294968.0}) Call("sleep", {Num(millis)});
    os::Clock_Hooks() = os::ClockHooks();
    // At most 3 s, one wait; nothing for 0 or less; long sleeps do not wrap
    // round to short ones.
    EXPECT_THAT(g_sleeps, testing::ElementsAre(3000000000, 20000000, 3000000000, 3000000000));

    EXPECT_EQ("real -1", Show(Call("scheduler_resolution_get", {})));
    Call("scheduler_resolution_set", {Num(4)});
    EXPECT_EQ("real 4", Show(Call("scheduler_resolution_get", {})));
    Scheduler_Unset();
}

// The registration order of the "Game.." list, with each name's argument
// count; `later` marks the names whose groups are not registered yet.
TEST_F(InstanceBuiltinsTest, RegistrationFollowsTheListsOrder)
{
    struct Name {
        const char* name;
        // -1 is used for names called with a varying number of arguments; instance_destroy, for
        // one, is called above with none, one and two.
        int32_t argc;
        bool later;
    };
    const Name list[] = {
        {"move_random", 2, false}, {"place_free", 2, false}, {"place_empty", -1, false}, {"place_meeting", 3, false},
        {"place_snapped", 2, false}, {"move_snap", 2, false}, {"move_towards_point", 3, false},
        {"move_contact_solid", 2, false}, {"move_contact_all", 2, false}, {"move_outside_solid", 2, false},
        {"move_outside_all", 2, false}, {"move_and_collide", -1, false}, {"move_bounce_solid", 1, false},
        {"move_bounce_all", 1, false}, {"move_wrap", 3, false}, {"motion_set", 2, false}, {"motion_add", 2, false},
        {"distance_to_point", 2, false}, {"distance_to_object", 1, false}, {"sphere_is_visible", 4, false},
        {"path_start", 4, false}, {"path_end", 0, false}, {"mp_linear_step", 4, false}, {"mp_linear_path", 5, false},
        {"mp_linear_step_object", 4, false}, {"mp_linear_path_object", 5, false}, {"mp_potential_settings", 4, false},
        {"mp_potential_step", 4, false}, {"mp_potential_path", 6, false}, {"mp_potential_step_object", 4, false},
        {"mp_potential_path_object", 6, false}, {"mp_grid_create", 6, false}, {"mp_grid_destroy", 1, false},
        {"mp_grid_clear_all", 1, false}, {"mp_grid_clear_cell", 3, false}, {"mp_grid_clear_rectangle", 5, false},
        {"mp_grid_add_cell", 3, false}, {"mp_grid_get_cell", 3, false}, {"mp_grid_add_rectangle", 5, false},
        {"mp_grid_add_instances", 3, false}, {"mp_grid_path", 7, false}, {"mp_grid_draw", 1, false},
        {"mp_grid_to_ds_grid", 2, false}, {"collision_point", 5, false}, {"collision_point_list", 7, false},
        {"collision_rectangle", 7, false}, {"collision_rectangle_list", 9, false}, {"collision_circle", 6, false},
        {"collision_circle_list", 8, false}, {"collision_ellipse", 7, false}, {"collision_ellipse_list", 9, false},
        {"collision_line", 7, false}, {"collision_line_list", 9, false}, {"instance_find", 2, false},
        {"instance_exists", 1, false}, {"instance_number", 1, false}, {"instance_position", 3, false},
        {"instance_position_list", 5, false}, {"instance_nearest", 3, false}, {"instance_furthest", 3, false},
        {"instance_place", 3, false}, {"instance_place_list", 5, false}, {"instance_create_depth", 4, false},
        {"instance_create_layer", 4, false}, {"instance_copy", 1, false}, {"instance_change", 2, false},
        {"instance_destroy", -1, false}, {"position_empty", 2, false}, {"position_meeting", 3, false},
        {"position_destroy", 2, false}, {"position_change", 4, false}, {"instance_id_get", 1, false},
        {"instance_deactivate_all", 1, false}, {"instance_deactivate_object", 1, false},
        {"instance_deactivate_region", 6, false}, {"instance_activate_all", 0, false},
        {"instance_activate_object", 1, false}, {"instance_activate_region", 5, false}, {"room_goto", 1, false},
        {"room_goto_previous", 0, false}, {"room_goto_next", 0, false}, {"room_previous", 1, false},
        {"room_next", 1, false}, {"room_restart", 0, false}, {"game_end", -1, false}, {"game_restart", 0, false},
        {"game_load", 1, false}, {"game_save", 1, false}, {"game_save_buffer", 1, false}, {"game_load_buffer", 1, false},
        {"game_change", 2, false}, {"sleep", 1, false}, {"scheduler_resolution_set", 1, false},
        {"scheduler_resolution_get", 0, false}, {"point_in_rectangle", 6, false}, {"point_in_triangle", 8, false},
        {"point_in_circle", 5, false}, {"rectangle_in_rectangle", 8, false}, {"rectangle_in_triangle", 10, false},
        {"rectangle_in_circle", 7, false},
    };
    ASSERT_EQ(100u, std::size(list));
    std::vector<std::pair<std::string, int32_t>> expected, registered;
    for (const Name& n : list)
        if (!n.later) expected.emplace_back(n.name, n.argc);
    InstanceFunctionHooks& hooks = World_InstanceFunctionHooks();
    const InstanceFunctionHooks saved = hooks;
    // Set before registering, so the table is built with both handlers present. RecordSelf is not
    // called here; names and argument counts are what is compared.
    hooks.sphereIsVisible = hooks.instanceCreateLayer = RecordSelf;
    // SetUp has registered the functions once already. Emptying the table first makes the ids
    // start from 0 again and the order below that of one single run.
    Function_Shutdown();
    InitInstanceFunctions();
    hooks = saved;
    for (int32_t i = 0; i < Function_Count(); ++i)
        registered.emplace_back(Function_GetEntry(i)->name, Function_GetEntry(i)->argc);
    EXPECT_EQ(expected, registered);
}

}  // namespace
}  // namespace instance_builtins_test
}  // namespace event_test
