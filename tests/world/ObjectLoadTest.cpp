// Object types loaded from builder-made games: unused indices and the
// engine's own type, the record layouts by version, inheritance and
// collision spreading, the event object lists, and damaged chunks.
#include "EventFixture.h"

#include "builder/GameBuilder.h"
#include "builder/FuzzPayload.h"
#include "builder/ObjtFuzz.h"
#include "startup/ChunkLoop.h"
#include "startup/Scripts.h"
#include "startup/WadFile.h"
#include "world/EventLists.h"
#include "world/ObjectLoad.h"

namespace event_test {
namespace object_load_test {
namespace {

// Checks how object types come out of a loaded game image. A test describes objects and events,
// Load has the builder turn them into bytes and keeps the result in built, and LoadBytes runs the
// loader over those bytes. Tests then look at the type tables or perform events, whose code
// entries say their own names, so the text shows which entry ran. The damage test patches single
// words at offsets recorded in built and loads the bytes again. Types and loader state are global,
// so they are cleared around each test.
class ObjectLoadTest : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        // The loaded game brings its own types.
        Object_FreeAll();
        // The chunk's loader is registered globally, so TearDown has to take it off again or it
        // would stay in place for later tests.
        Load_SetChunkOwner(Wad_Tag("OBJT"), OBJT_Load);
    }
    void TearDown() override
    {
        // Instances go first, before the types they were created from are freed.
        Instance_DeleteAll();
        Event_FreeObjectLists();
        Object_FreeAll();
        Load_SetChunkOwner(Wad_Tag("OBJT"), nullptr);
        Load_Reset();
        WadFile_Free();
        EventTest::TearDown();
    }

    static GameObjectDesc Object(const char* name, int32_t parent = -1)
    {
        GameObjectDesc o;
        o.name = name;
        o.parent = parent;
        return o;
    }
    // A game whose code entries say their names.
    static GameDescription Game(std::vector<GameObjectDesc> objects, uint8_t version = 17)
    {
        GameDescription g;
        g.version = version;
        // Events in the tests refer to code by these names, so a new event needs its name in this
        // list. Below version 15 an entry is just exit.i and says nothing; such a game can only
        // show that an event found its code.
        for (const char* name : {"a_step", "a_create", "b_step", "first", "second"})
            g.code.push_back({name, version >= 15 ? SayText(name) : "exit.i", 0});
        g.objects = std::move(objects);
        return g;
    }
    bool Load(const GameDescription& g)
    {
        std::string error;
        EXPECT_TRUE(Game_Build(g, &built, &error)) << error;
        return LoadBytes(built.bytes);
    }
    static bool LoadBytes(const std::vector<uint8_t>& bytes)
    {
        WadFile_SetImage(bytes.data(), bytes.size());
        // A failing step keeps the later ones from running, so the code entries are loaded before
        // the objects whose events point at them.
        return Code_Load() && LoadGameData() && Script_Prepare();
    }
    // Performs the event on a new instance of the type and gives what was said.
    std::string Run(int32_t object, int32_t kind, int32_t number)
    {
        // nextId moves on with each call, so an instance left by an earlier call does not share
        // its id. The instance is both self and other of the event.
        CInstance* i = Instance_Create(0, 0, nextId++, object);
        Event_Perform(i, i, kind, number);
        return Said();
    }
    // Writes the low byte first: 0x01020304 becomes 04 03 02 01. The caller must keep at + 3
    // inside the vector.
    static void Put32(std::vector<uint8_t>* bytes, uint32_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }

    BuiltGame built;
};

TEST_F(ObjectLoadTest, UnusedIndicesAndTheInternalObject)
{
    GameDescription g = Game({Object("obj_a"), GameObjectDesc(), Object("obj_c")});
    g.objects[1].unused = true;
    // Stored as 0x80000005; the type must come out with sprite 5, bit 31 dropped.
    g.objects[0].sprite = 5u | 0x80000000u;
    ASSERT_TRUE(Load(g)) << g_WadFile.error;
    EXPECT_TRUE(Object_Exists(0));
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_TRUE(Object_Exists(2));
    // The unused slot still takes up an index: the described objects fill 0 to 2, so the engine's
    // own type lands at 3 and the count becomes 4.
    EXPECT_STREQ("__QZInternalObject__3", Object_GetName(3));
    EXPECT_EQ(4, g_ObjectCount);
    EXPECT_EQ(3, g_InternalObjectIndex);
    EXPECT_EQ(5, Object_FindByIndex(0)->m_spriteIndex);
    EXPECT_EQ(-1, Object_FindByIndex(2)->m_spriteIndex);  // 0xFFFFFFFF keeps bit 31
    EXPECT_STREQ("<undefined>", Object_GetName(12345));
}

TEST_F(ObjectLoadTest, RecordLayoutsByVersion)
{
    struct Case {
        uint8_t version;
        uint32_t eventsAt;  // from the record
        float friction;
    };
    // The two vertices take 8 bytes each, hence the 16: events start at 88 in version 8 and at 100
    // in version 17. Version 5 stores no vertices. The object asks for friction 0.7, but only the
    // version 17 case gets it; the other two must show the default 0.2.
    for (const Case& c : {Case{5, 36, 0.2f}, Case{8, 72 + 16, 0.2f}, Case{17, 84 + 16, 0.7f}}) {
        SCOPED_TRACE(static_cast<int>(c.version));
        GameObjectDesc o = Object("obj_a");
        o.vertices = {{1, 2}, {3, 4}};
        o.friction = 0.7f;
        o.events = {{EVENT_STEP, 0, "a_step", false}};
        ASSERT_TRUE(Load(Game({o}, c.version))) << g_WadFile.error;
        // Tests the builder's own layout, so that a misplaced field there is not taken for a
        // loader error.
        EXPECT_EQ(c.eventsAt, built.objectEventsAt[0] - built.objectAt[0]);
        const CObjectType* a = Object_FindByIndex(0);
        EXPECT_EQ(c.version > 5 ? 2u : 0u, a->m_vertices.size());
        if (c.version > 5) {
            EXPECT_EQ(3.0f, a->m_vertices[1].first);
        }
        EXPECT_EQ(c.friction, a->m_friction);
        ASSERT_NE(nullptr, a->m_events.Get(Event_Key(EVENT_STEP, 0)));
        EXPECT_NE(nullptr, a->m_events.Get(Event_Key(EVENT_STEP, 0))->code);
        if (c.version >= 15) {
            EXPECT_EQ("a_step", Run(0, EVENT_STEP, 0));
        }
        Instance_DeleteAll();
        Load_Reset();
    }
}

TEST_F(ObjectLoadTest, TheLastOfTwoEventsWithOneKeyRuns)
{
    GameObjectDesc o = Object("obj_a");
    o.events = {{EVENT_STEP, 0, "first", false}, {EVENT_STEP, 0, "second", false}};
    ASSERT_TRUE(Load(Game({o}))) << g_WadFile.error;
    EXPECT_EQ("second", Run(0, EVENT_STEP, 0));
}

TEST_F(ObjectLoadTest, OneTableForInheritanceAndSpreading)
{
    // 0 parent (Step, Create), 1 child (own Step), 2 A (Collision with B),
    // 3 B, 4 B1, 5 B2 (children of B), 6 A's child without collisions.
    GameObjectDesc parent = Object("obj_parent"), child = Object("obj_child", 0), a = Object("obj_a");
    parent.events = {{EVENT_STEP, 0, "a_step", false}, {EVENT_CREATE, 0, "a_create", false}};
    child.events = {{EVENT_STEP, 0, "b_step", false}};
    a.events = {{EVENT_COLLISION, 3, "first", false}};
    ASSERT_TRUE(Load(Game({parent, child, a, Object("obj_b"), Object("obj_b1", 3), Object("obj_b2", 3),
                           Object("obj_a_child", 2)})))
        << g_WadFile.error;
    const CObjectType* c = Object_FindByIndex(1);
    // objectIndex names the type that defined the event: the child's own Step gives 1, the Create
    // it inherits still gives 0.
    EXPECT_EQ(1, c->m_events.Get(Event_Key(EVENT_STEP, 0))->objectIndex);
    EXPECT_EQ(0, c->m_events.Get(Event_Key(EVENT_CREATE, 0))->objectIndex);
    On(0, EVENT_CREATE, 0, "");  // placeholder keeps the fixture's harness in use
    const CEvent* collision = Object_FindByIndex(2)->m_events.Get(Event_Key(EVENT_COLLISION, 3));
    ASSERT_NE(nullptr, collision);
    // Pointers are compared, not contents: one event must sit in all six owner and target slots,
    // so a table entry does not imply ownership of its event.
    for (int32_t owner : {2, 6}) {
        for (int32_t target : {3, 4, 5}) {
            EXPECT_EQ(collision, Object_FindByIndex(owner)->m_events.Get(Event_Key(EVENT_COLLISION, target)))
                << owner << " with " << target;
        }
    }
    EXPECT_TRUE(Object_IsDescendantOf(Object_FindByIndex(4), 3));
    // The test is strict: a type does not descend from itself.
    EXPECT_FALSE(Object_IsDescendantOf(Object_FindByIndex(3), 3));
}

TEST_F(ObjectLoadTest, EventObjectListsHoldAlarmsWithoutCodeButNoCollisions)
{
    GameObjectDesc a = Object("obj_a"), b = Object("obj_b");
    a.events = {{EVENT_ALARM, 3, "", false}, {EVENT_COLLISION, 1, "first", false}, {EVENT_STEP, 0, "", false}};
    b.events = {{EVENT_ALARM, 3, "first", false}, {EVENT_STEP, 0, "b_step", false}};
    ASSERT_TRUE(Load(Game({a, b}))) << g_WadFile.error;
    Event_BuildObjectLists();
    // Object 0 has neither alarm nor step code, yet it is listed for the alarm and left out for
    // the step below.
    EXPECT_EQ((std::vector<int32_t>{0, 1}), Event_ObjectList(EVENT_ALARM, 3));
    EXPECT_EQ((std::vector<int32_t>{1}), Event_ObjectList(EVENT_STEP, 0));
    EXPECT_TRUE(Event_ObjectList(EVENT_COLLISION, 1).empty());
    EXPECT_TRUE(Object_FindByIndex(0)->m_flags & OBJECT_COLLIDES);
    // obj_b has no collision event of its own; it is marked because obj_a's event names it as the
    // target.
    EXPECT_TRUE(Object_FindByIndex(1)->m_flags & OBJECT_COLLIDES);
    EXPECT_EQ(0u, Collision_PairSetSize());  // no managed or physics type asks for it
}

TEST_F(ObjectLoadTest, DamagedChunksAreRefusedWithTheObjectAndField)
{
    GameObjectDesc a = Object("obj_a"), b = Object("obj_b", 0);
    a.events = {{EVENT_STEP, 0, "a_step", false}};
    GameDescription good = Game({a, b});
    good.extraChunks.push_back({"TAGS", {'z', 'z', 'z', 'z'}});  // a text there runs to the end of the file
    ASSERT_TRUE(Load(good));
    const BuiltGame base = built;
    // The object count is the word at objt, and the record offsets follow it.
    const uint32_t objt = base.chunks.at("OBJT");
    const uint32_t rec = base.objectAt[0], events = base.objectEventsAt[0];
    const uint32_t size = static_cast<uint32_t>(base.bytes.size());
    struct Damage {
        const char* what;
        uint32_t at, value;
        const char* message;
    };
    // Object 0 has a single event, so its list's count and only offset lie 8 and 4 bytes before
    // the event record. The object count 0x40000000 times 4 bytes wraps to 0 in 32 bits, so a size
    // check done in 32 bits would let it through. The last row makes obj_b the parent of obj_a,
    // whose child it already is, which closes a ring of two; its message is kept short because it
    // does not fix which object is named.
    const Damage damages[] = {
        {"object count", objt, 0x40000000u, "OBJT"},
        {"record offset", objt + 4, size + 10, "object 0: record lies outside the file"},
        {"name", rec, size - 4, "object 0: name is not terminated"},
        {"vertex count", rec + 68, 0x10000000u, "object 0 (obj_a): vertex count does not fit"},
        {"kind count", events, 0x10000000u, "object 0 (obj_a): event kind count does not fit"},
        {"event list 0", events + 4, 0, "object 0 (obj_a): event list has offset 0"},
        {"event list outside", events + 4 + 4 * 3, size + 100, "object 0 (obj_a): event list lies outside"},
        {"event count", base.eventAt[0][0] - 8, 0x10000000u, "object 0 (obj_a): event count does not fit"},
        {"event record", base.eventAt[0][0] - 4, 0, "object 0 (obj_a): event record has offset 0"},
        {"action", base.eventAt[0][0] + 8, size - 4, "object 0 (obj_a): event action lies outside"},
        {"code index", base.actionAt[0][0] + 32, 99, "object 0 (obj_a): event code index lies outside CODE"},
        {"self parent", rec + 28, 0, "object 0 (obj_a): parent 0 leads back to it"},
        {"pair", rec + 28, 1, "parent"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Starts from the good bytes each time, so one case's damage never reaches the next.
        std::vector<uint8_t> bytes = base.bytes;
        Put32(&bytes, d.at, d.value);
        // A refused load can stop part way, so whatever it left is dropped before the next.
        Load_Reset();
        Object_FreeAll();
        EXPECT_FALSE(LoadBytes(bytes));
        EXPECT_NE(std::string::npos, g_WadFile.error.find(d.message)) << g_WadFile.error;
    }
    // A parent that names no type leaves none.
    std::vector<uint8_t> bytes = base.bytes;
    Put32(&bytes, base.objectAt[1] + 28, 77);
    Load_Reset();
    ASSERT_TRUE(LoadBytes(bytes)) << g_WadFile.error;
    EXPECT_EQ(nullptr, Object_FindByIndex(1)->m_parent);
}

TEST_F(ObjectLoadTest, ParentRingsAreRefused)
{
    // The ring runs 0 to 2 to 1 and back to 0; the fourth object stands outside it.
    ASSERT_FALSE(Load(Game({Object("r0", 2), Object("r1", 0), Object("r2", 1), Object("free")})));
    EXPECT_NE(std::string::npos, g_WadFile.error.find("leads back to it")) << g_WadFile.error;
}

}  // namespace
}  // namespace object_load_test
}  // namespace event_test

namespace object_load_test {
namespace {

// The fuzz target's seeds load; every one-word damage of them fails cleanly or loads.
TEST(ObjtFuzzSeeds, SeedsLoadAndSurviveOneWordDamage)
{
    for (const std::vector<uint8_t>& seed : ObjtFuzz_Seeds()) {
        ASSERT_TRUE(ObjtFuzz_Run(seed.data(), seed.size())) << g_WadFile.error;
        FuzzPayload_EachOneWordDamage(seed, ObjtFuzz_PayloadAt(), [](const std::vector<uint8_t>& damaged) {
            // The result is ignored because both loading and refusing are allowed; what counts is
            // that the run returns.
            ObjtFuzz_Run(damaged.data(), damaged.size());
        });
    }
}

}  // namespace
}  // namespace object_load_test
