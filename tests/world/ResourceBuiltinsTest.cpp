// The room and object resource built-ins through their registered handlers.
#include "WorldFixture.h"

#include <gmock/gmock.h>

#include "../vm/RaiseCapture.h"
#include "../vm/Values.h"
#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "vm/RefKind.h"
#include "world/ObjectType.h"
#include "world/Room.h"
#include "world/RoomBuiltins.h"

namespace resource_builtins_test {

namespace {

RValue Num(double d) { return RValue{{d}, 0, RV_NUMBER}; }
// The kind takes the upper 32 bits and the index the lower 32. Both pass through uint32_t first,
// so index -1 becomes 0xFFFFFFFF in the lower half instead of spreading its sign over the kind.
RValue RefOf(int32_t kind, int32_t index)
{
    RValue v{{0.0}, 0, RV_REF};
    v.i64 = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(kind)) << 32 | static_cast<uint32_t>(index));
    return v;
}

class ResourceBuiltinsTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // The object built-ins check an index against this count; the "max is 4" expected below
        // comes from here.
        g_ObjectCount = 4;
        World_RegisterRoomResourceFunctions();
        World_RegisterObjectFunctions();
    }
    void TearDown() override
    {
        // The kept list is static and outlives each fixture object, so it is emptied here, or one
        // test's results would carry over into the next.
        Kept().FreeAll();
        Room_FreeAll();
        g_ObjectCount = 0;
        WorldTest::TearDown();
    }
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        // A fatal ASSERT needs a function returning void, so a missing built-in is recorded here
        // as a plain failure with its name.
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result{{0.0}, 0, RV_UNDEFINED};
        Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        // Strings and arrays inside the returned value can be read until TearDown empties the kept
        // list, so a caller must not free them itself.
        return Kept().Keep(result);
    }
    // Every result is released at the end of the test.
    static KeptValues& Kept()
    {
        static KeptValues kept;
        return kept;
    }
    // A value of another kind gives the marker text, so a comparison fails readably and v.str is
    // read only for strings.
    static std::string Text(const RValue& v) { return RValue_GetKind(&v) == RV_STRING ? v.str->text : "<not a string>"; }
};

TEST_F(ResourceBuiltinsTest, ObjectQueries)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        uint32_t kind;
        int64_t expected;  // a real's value, or a reference's whole handle
    };
    // An object is not its own ancestor, and kGrandchild reaches kBase through kChild. A missing
    // parent or sprite is a reference of the right kind with index -1. object_exists also looks at
    // the kind: a room reference fails although its index names an object.
    const Case cases[] = {
        {"object_is_ancestor", {Num(kChild), Num(kChild)}, RV_NUMBER, 0},
        {"object_is_ancestor", {Num(kGrandchild), Num(kBase)}, RV_NUMBER, 1},
        {"object_is_ancestor", {Num(kBase), Num(kChild)}, RV_NUMBER, 0},
        {"object_is_ancestor", {Num(kLoner), Num(kBase)}, RV_NUMBER, 0},
        {"object_get_parent", {Num(kBase)}, RV_REF, RefOf(REFKIND_OBJECT, -1).i64},
        {"object_get_parent", {Num(kGrandchild)}, RV_REF, RefOf(REFKIND_OBJECT, kChild).i64},
        {"object_get_sprite", {Num(kBase)}, RV_REF, RefOf(REFKIND_SPRITE, -1).i64},
        {"object_exists", {RefOf(REFKIND_OBJECT, kLoner)}, RV_BOOL, 1},
        {"object_exists", {RefOf(REFKIND_ROOM, kLoner)}, RV_BOOL, 0},
        {"object_exists", {Num(7)}, RV_BOOL, 0},
        {"object_get_visible", {Num(kBase)}, RV_NUMBER, 1},
    };
    for (const Case& c : cases) {
        const RValue r = Call(c.name, c.args);
        EXPECT_EQ(c.kind, RValue_GetKind(&r)) << c.name;
        // A reference is compared as all 64 bits, kind and index together, while numbers and
        // booleans are read from the real field.
        EXPECT_EQ(c.expected, c.kind == RV_REF ? r.i64 : static_cast<int64_t>(r.real)) << c.name << " " << c.args[0].real;
    }
    objects[kBase].m_flags |= OBJECT_SOLID | OBJECT_PERSISTENT;
    Call("object_set_visible", {Num(kBase), Num(0)});
    // Visible read as 1 before the call, so its bit must now be clear while solid and persistent
    // stay set.
    EXPECT_EQ(OBJECT_SOLID | OBJECT_PERSISTENT, objects[kBase].m_flags & 7u);
    EXPECT_EQ("<undefined>", Text(Call("object_get_name", {Num(-1)})));
    EXPECT_EQ("obj_child", Text(Call("object_get_name", {Num(kChild)})));
    EXPECT_THAT(
              RaisedBy([] { Call("object_get_sprite", {Num(9)}); }),
              testing::EndsWith("\nobject_get_sprite argument 1 invalid reference to (object) - requested 9 max is 4"));
}

TEST_F(ResourceBuiltinsTest, RoomTemplatesChange)
{
    const int32_t a = Room_Add();
    EXPECT_EQ(RefOf(REFKIND_ROOM, 1).i64, Call("room_add", {}).i64);
    // The counter holds the last id given out, so the next instance gets 100005.
    g_World.lastInstanceId = 100004;
    const RValue id = Call("room_instance_add", {Num(a), Num(3.7), Num(4), Num(kLoner)});
    EXPECT_EQ(RefOf(REFKIND_INSTANCE, 100005).i64, id.i64);
    ASSERT_EQ(1u, g_Rooms.templates[0]->records.size());
    // Positions are stored as whole numbers: 3.7 is cut to 3, not rounded to 4.
    EXPECT_EQ(3, g_Rooms.templates[0]->records.back().x);

    // Index 8 is one past the last view, and the call must be ignored without a raise. The next
    // call fills view 2, which reads back as five items in argument order, so items[4] is the
    // final 8.
    Call("room_set_viewport", {Num(a), Num(8), Num(1), Num(1), Num(2), Num(3), Num(4)});
    Call("room_set_viewport", {Num(a), Num(2), Num(1), Num(5), Num(6), Num(7), Num(8)});
    RValue port = Call("room_get_viewport", {Num(a), Num(2)});
    ASSERT_EQ(RV_ARRAY, RValue_GetKind(&port));
    EXPECT_EQ(8.0, port.arr->items[4].real);
    EXPECT_EQ(1.0, port.arr->items[0].real);
    EXPECT_EQ(-1.0, Call("room_get_camera", {Num(a), Num(8)}).real);

    // Rooms 0 and 1 exist, so the copy becomes room 2, takes its name from that index and brings
    // the instance record along.
    const RValue copy = Call("room_duplicate", {Num(a)});
    EXPECT_EQ(RefOf(REFKIND_ROOM, 2).i64, copy.i64);
    EXPECT_EQ("__newroom2", Text(Call("room_get_name", {copy})));
    EXPECT_EQ(1u, g_Rooms.templates[2]->records.size());
    EXPECT_EQ("<undefined>", Text(Call("room_get_name", {Num(-1)})));

    Call("room_instance_clear", {Num(a)});
    EXPECT_TRUE(g_Rooms.templates[0]->records.empty());
    CRoom* replaced = g_Rooms.templates[1];
    Call("room_set_width", {Num(2), Num(321)});
    Call("room_assign", {Num(1), Num(2)});
    EXPECT_EQ(321, g_Rooms.templates[1]->width);
    EXPECT_EQ(replaced, g_Rooms.templates[1]);  // running copies of it keep their template

    // What an assignment replaces is freed: repeating it costs nothing.
    int32_t assign = -1;
    ASSERT_TRUE(Function_Find("room_assign", &assign));
    RValue args[2] = {Num(1), Num(2)};
    // Read after one assignment has already run, so only the repeats are measured.
    const int64_t before = MemoryManager::BytesInUse();
    for (int n = 0; n < 100; ++n) {
        RValue result{{0.0}, 0, RV_UNDEFINED};
        // Called directly, because Call would put a hundred results on the kept list between the
        // two readings.
        Function_Call(assign, result, nullptr, nullptr, 2, args);
    }
    // The margin still catches a loss of 41 bytes per assignment, since 100 times 41 is 4100.
    EXPECT_LT(MemoryManager::BytesInUse() - before, 4096);
}

TEST_F(ResourceBuiltinsTest, RoomErrors)
{
    Room_Add();
    // Slot 1 is now in range but holds no room. Index 1 therefore passes the range check and fails
    // later, while index 2 fails the check itself. The names list is indexed alike, so it grows
    // too.
    g_Rooms.templates.push_back(nullptr);
    g_Rooms.names.push_back("");
    EXPECT_THAT(RaisedBy([] { Call("room_assign", {Num(0), Num(1)}); }), testing::EndsWith("\nError assigning a room."));
    EXPECT_THAT(
              RaisedBy([] { Call("room_set_width", {Num(2), Num(5)}); }),
              testing::EndsWith("\nroom_set_width argument 1 invalid reference to (room) - requested 2 max is 2"));
    EXPECT_EQ(0.0, Call("room_exists", {Num(1)}).real);
    EXPECT_EQ(1.0, Call("room_exists", {RefOf(REFKIND_ROOM, 0)}).real);
    // Copying an empty slot gives room -1 and does not raise.
    EXPECT_EQ(RefOf(REFKIND_ROOM, -1).i64, Call("room_duplicate", {Num(1)}).i64);
}

}  // namespace

}  // namespace resource_builtins_test
