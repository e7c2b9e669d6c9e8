// Write, change, read: the room comes back as it was saved (values, shared
// arrays, a struct that holds itself, curves, references of every kind),
// instances made since go, instances gone come back with new ids, a pending
// destruction and a variable gained since stay. Damaged states end the load
// with the reader's message, at every length, never reading past the end.
#include "support/RollbackFixture.h"

#include <cstring>

namespace state_reader_test {

namespace {

// The tests share one shape: build instances through the fixture, take a SavedState with Save,
// then pass it or an edited copy to Load, which gives an empty string on success and the reader's
// message otherwise.
class StateReaderTest : public RollbackTest {
protected:
    // The state of one managed instance whose last variable is v = 1.5, with
    // the 12 bytes of that value replaced.
    SavedState WithValue(const std::vector<uint8_t>& value)
    {
        CInstance* i = Managed();
        SetNumber(i, "r_value", 1.5);
        SavedState s = Save();
        // A real is written as a 4-byte kind word and an 8-byte double, and this entry is the last
        // thing in the state. Cutting 12 bytes therefore leaves the name r_value with no value
        // behind it.
        s.bytes.resize(s.bytes.size() - 12);
        // The replacement may be shorter or longer than what was cut. A single word ends the state
        // right after the kind.
        s.bytes.insert(s.bytes.end(), value.begin(), value.end());
        return s;
    }
};

// Packs the low 32 bits of each word, with the marker bytes placed after the first one: Words({2,
// 7}, {1}) gives 02 00 00 00, 01, 07 00 00 00. The first word is read unconditionally, so the list
// must not be empty.
std::vector<uint8_t> Words(std::initializer_list<int64_t> words, std::initializer_list<uint8_t> marker = {})
{
    std::vector<uint8_t> out;
    auto put = [&](int32_t w) {
        const auto* p = reinterpret_cast<const uint8_t*>(&w);
        out.insert(out.end(), p, p + 4);
    };
    auto it = words.begin();
    put(static_cast<int32_t>(*it++));
    for (uint8_t m : marker) out.push_back(m);
    for (; it != words.end(); ++it) put(static_cast<int32_t>(*it));
    return out;
}

TEST_F(StateReaderTest, AChangedRoomComesBackAsSaved)
{
    const std::vector<CInstance*> room = PopulateRoom();
    CInstance* a = room[0];
    CInstance* b = room[1];
    CInstance* c = room[2];
    // Refers to b by id. Since b is destroyed below and created again under another id, this
    // reference tests what happens to an id that is no longer in use.
    SetRef(c, "r_gone", REFKIND_INSTANCE, b->m_id);
    RValue nullArray = ArrayValue(nullptr);
    Set(a, "r_null", nullArray);
    // While this is set, a destroyed managed instance is only marked as pending, as asserted
    // below. It is cleared again at once so that the later destruction of b goes through fully.
    DeferManagedDestroy = true;
    CInstance* leaving = Managed();
    Instance_DestroyTarget(leaving, leaving, leaving->m_id, false, false);
    DeferManagedDestroy = false;
    ASSERT_TRUE(leaving->m_instanceFlags & INSTANCE_PENDING_DESTROY);
    // The ids are kept by value because b is destroyed and swept before the load, and later checks
    // still compare against its old id.
    const int32_t aId = a->m_id, bId = b->m_id;
    const SavedState saved = Save();

    // Everything changes.
    SetNumber(a, "hp", 99);
    SetString(a, "name", "changed");
    Cell(a, "list")->arr->items[0] = Real(42);
    SetNumber(Cell(a, "loop")->obj, "depth", 9);
    // This variable is absent from the saved record, so the load has nothing to put in its place.
    SetNumber(a, "r_gained", 5);
    a->m_x = 500;
    a->m_alarms[3] = 8;
    CInstance* made = Managed();
    Instance_DestroyWithoutEvent(b);
    // Sweeping before the load takes b out of the room, so its record finds no instance to reuse
    // and a new one has to be made.
    Room_SweepDeadInstances(false);

    ASSERT_EQ("", Load(saved));
    Room_SweepDeadInstances(false);
    EXPECT_TRUE(made->m_instanceFlags & INSTANCE_DESTROYED) << "made after the save";
    EXPECT_FALSE(leaving->m_instanceFlags & INSTANCE_DESTROYED) << "its destruction is pending since before";
    const std::vector<CInstance*> after = LiveManaged();
    // Neither leaving nor made counts as live. The two instances that were reused keep their
    // order, and the one created for b's record comes after them.
    ASSERT_EQ(3u, after.size());
    EXPECT_EQ(a, after[0]) << "reused in place";
    EXPECT_EQ(c, after[1]);
    CInstance* b2 = after[2];
    EXPECT_NE(bId, b2->m_id) << "created again with a new id";
    EXPECT_EQ(10.0f, a->m_x);
    EXPECT_EQ(-1, a->m_alarms[3]);
    EXPECT_EQ("real 1.5", Var(a, "hp"));
    EXPECT_EQ("string ab", Var(a, "name"));
    EXPECT_EQ("real 5", Var(a, "r_gained")) << "a record only sets what it holds";
    // The kind is asserted first because the next line follows the arr pointer. What was saved as
    // a null pointer comes back as a real array of length 0.
    ASSERT_EQ(RV_ARRAY, RValue_GetKind(Cell(a, "r_null")));
    EXPECT_EQ(0, Cell(a, "r_null")->arr->length) << "a null array comes back empty";

    // The shared array is one array again.
    ScriptArray* list = Cell(a, "list")->arr;
    // Comparing pointers shows that both variables hold one array. Two equal copies would pass the
    // checks on the items but fail here, and also fail the write through a and read through b2
    // below.
    ASSERT_EQ(list, Cell(b2, "list")->arr);
    ASSERT_EQ(3, list->length);
    EXPECT_EQ(1.0, list->items[0].real);
    list->items[1] = Real(-2);
    EXPECT_EQ(-2.0, Cell(b2, "list")->arr->items[1].real);

    CScriptObject* loop = Cell(a, "loop")->obj;
    // The struct's own member must point back at the loaded struct, not at a second copy of it.
    EXPECT_EQ(loop, Cell(loop, "me")->obj);
    EXPECT_EQ("real 3", Var(loop, "depth"));
    const RValue* call = Cell(b2, "call");
    ASSERT_EQ(RV_OBJECT, RValue_GetKind(call));
    EXPECT_EQ(OBJECT_KIND_METHOD, call->obj->m_objectKind);
    auto* curve = static_cast<AnimationCurve*>(Cell(b2, "curve")->obj);
    ASSERT_EQ(OBJECT_KIND_ANIMCURVE, curve->m_objectKind);
    EXPECT_EQ("curve", curve->name);
    ASSERT_EQ(1u, curve->channels.size());
    EXPECT_EQ(CURVE_CATMULL_ROM, curve->channels[0]->type);
    ASSERT_EQ(3u, curve->channels[0]->points.size());
    EXPECT_EQ(2.0f, curve->channels[0]->points[2]->value);
    EXPECT_EQ(0.25f, curve->channels[0]->points[1]->outY);

    // Because a was reused in place, its id did not change and the handle saved for it still fits.
    EXPECT_EQ(RefKind_MakeHandle(REFKIND_INSTANCE, aId), Cell(c, "target")->i64);
    EXPECT_EQ(RefKind_MakeHandle(REFKIND_SPRITE, 3), Cell(c, "sprite")->i64) << "a sprite reference survives";
    EXPECT_EQ(RefKind_MakeHandle(REFKIND_DS_MAP, 0), Cell(c, "map")->i64) << "a ds_map reference survives";
    // The reference is not redirected to b2. Looking up its index finds nothing, so a script
    // holding it sees a vanished instance.
    EXPECT_EQ(nullptr, Instance_FindById(RefKind_IndexOf(Cell(c, "r_gone")->i64)))
        << "a reference to the saved id of a re-created instance refers to no instance";
    EXPECT_EQ(c, Cell(c, "self")->obj);
}

TEST_F(StateReaderTest, SavingWhatWasLoadedGivesTheSameBytes)
{
    PopulateRoom();
    const SavedState first = Save();
    ASSERT_EQ("", Load(first));
    const SavedState second = Save();
    // Comparing whole states also covers the fields that the test above does not check one by one,
    // and the order in which they are written.
    EXPECT_EQ(first.bytes, second.bytes);
}

TEST_F(StateReaderTest, WithoutAuxiliaryStateEveryRecordIsANewInstance)
{
    CInstance* old = Managed(1, 2);
    SetNumber(old, "hp", 4);
    const SavedState s = Save();
    // The false withholds the auxiliary bytes, which hold the saved instance ids. Without them a
    // record cannot be matched to a live instance, so old is replaced although it never left the
    // room.
    ASSERT_EQ("", Load(s, false));
    Room_SweepDeadInstances(false);
    const std::vector<CInstance*> now = LiveManaged();
    ASSERT_EQ(1u, now.size());
    EXPECT_NE(old, now[0]);
    EXPECT_EQ("real 4", Var(now[0], "hp"));
    EXPECT_EQ(2.0f, now[0]->m_y);
}

TEST_F(StateReaderTest, DamagedValuesEndTheLoadWithTheirMessage)
{
    // A value starts with its kind word: 15 is a reference by index, 2 an array, 6 an object. For
    // arrays the marker byte is 0 when the body follows and 1 when an earlier one is meant. The
    // state holds one instance, so index 0 is the only valid one; the range in the message ends
    // with the count, which is itself refused.
    const struct {
        const char* what;
        std::vector<uint8_t> value;
        const char* message;
    } cases[] = {
        {"reference index equal to the count", Words({15, 1}),
         "Instance mapping is enabled but we tried to deserialise an out of range index. 1 is not in [0, 1]."},
        {"negative reference index", Words({15, -1}),
         "Instance mapping is enabled but we tried to deserialise an out of range index. -1 is not in [0, 1]."},
        {"a bad kind word", Words({99}), "Invalid RValue in deserialisation."},
        {"a short value", Words({0}), "Invalid RValue in deserialisation."},
        {"an array index never given", Words({2, 7}, {1}), "RefID 7 has no object (malformed input?)."},
        {"a bad header marker", Words({2}, {9}), "Invalid ReferenceKind 9 (malformed input?)."},
        {"a short object header", Words({6, 0, 7}, {0}), "Invalid RValue in deserialisation."},
        {"a missing instance", Words({6, 0, 1, 123456, 0}),
         "Couldn't find instance 123456 of object 0 (obj_base) referenced in rollback data."},
        {"a missing instance of no object", Words({6, 0, 1, 123456, 77}),
         "Couldn't find instance 123456 of object 77 (<undefined>) referenced in rollback data."},
        {"a huge array length", Words({2, 0, 0x7FFFFFFF}, {0}), "Invalid RValue in deserialisation."},
    };
    for (const auto& c : cases) {
        const SavedState s = WithValue(c.value);
        EXPECT_EQ(c.message, Load(s)) << c.what;
        // WithValue makes an instance on each call. If it stayed, the next state would hold two,
        // and the reference index 1 would be in range.
        Room_RemoveManagedInstances();
    }
    // An object header with an engine object kind.
    std::vector<uint8_t> engine = Words({6, 0, OBJECT_KIND_ENGINE});
    // In an object header the marker comes after the third word, while Words puts it after the
    // first, so the marker and the four zero bytes of the id are added by hand.
    engine.push_back(0);
    engine.insert(engine.end(), 4, 0);
    EXPECT_EQ("No idea how to create OBJECT_KIND=7.", Load(WithValue(engine)));
}

TEST_F(StateReaderTest, EveryTruncatedStateEndsWithAMessage)
{
    PopulateRoom();
    const SavedState full = Save();
    // Makes sure the loop below has a populated room to cut up; a nearly empty state would let it
    // pass while testing little.
    ASSERT_GT(full.bytes.size(), 300u);
    // Tries each length from 0 up to one byte short of the full state, so a cut falls inside every
    // field as well as between fields.
    for (size_t n = 0; n < full.bytes.size(); ++n) {
        SavedState cut = full;
        cut.bytes.resize(n);
        // Asks for the spare capacity left by resize to be dropped. A read past the end then
        // leaves the allocation, where a memory checker can notice it, instead of finding the old
        // bytes.
        cut.bytes.shrink_to_fit();
        EXPECT_NE("", Load(cut)) << n << " bytes";
        Room_SweepDeadInstances(false);
    }
    // After several hundred failed loads the room must still accept the complete state.
    EXPECT_EQ("", Load(full));
}

}  // namespace

}  // namespace state_reader_test
