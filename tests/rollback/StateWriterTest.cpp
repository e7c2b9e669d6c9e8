// The state writer's bytes: one table of variables and the exact bytes
// their entry ends the state with, the empty room, the values that cannot
// be written, and the reference walk's warnings.
#include "support/RollbackFixture.h"

#include <cstring>

namespace state_writer_test {

namespace {

// Little-endian bytes, written independently of the writer.
struct Bytes {
    std::vector<uint8_t> b;
    // The width comes from the type of the argument, so the named wrappers below pin it: S32(7)
    // adds four bytes and F64(7) adds eight, though both are given an int.
    template <class T>
    Bytes& Put(T v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + sizeof v);
        // Returning the object lets a chain start from a temporary. The lambdas in the table
        // return Bytes by value, so the result is copied out before that temporary dies.
        return *this;
    }
    Bytes& U8(uint8_t v) { return Put(v); }
    Bytes& S32(int32_t v) { return Put(v); }
    Bytes& U32(uint32_t v) { return Put(v); }
    Bytes& F64(double v) { return Put(v); }
    Bytes& Text(const char* t)
    {
        // The extra 1 copies the terminator too: "ab" becomes 61 62 00.
        b.insert(b.end(), t, t + std::strlen(t) + 1);
        return *this;
    }
};

bool EndsWith(const std::vector<uint8_t>& all, const std::vector<uint8_t>& tail)
{
    // The sizes are compared first, because a tail longer than the whole would put the start
    // iterator before the beginning. An empty tail matches anything.
    return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - static_cast<ptrdiff_t>(tail.size()));
}

std::string Hex(const std::vector<uint8_t>& bytes, size_t last)
{
    std::string s;
    // Two digits, a space and the terminator fill the buffer exactly.
    char h[4];
    // Starts at the last bytes asked for, or at 0 when there are fewer. The comparison keeps the
    // unsigned subtraction from wrapping.
    for (size_t n = bytes.size() > last ? bytes.size() - last : 0; n < bytes.size(); ++n) {
        std::snprintf(h, sizeof h, "%02x ", bytes[n]);
        s += h;
    }
    return s;
}

class StateWriter : public RollbackTest {};

TEST_F(StateWriter, AnEmptyRoomIsACountOfZero)
{
    // An instance outside the managed list leaves no trace: both the state and the auxiliary bytes
    // are just a zero count.
    Make(kLoner);  // not managed
    const SavedState s = Save();
    EXPECT_EQ(Bytes().S32(0).b, s.bytes);
    EXPECT_EQ(Bytes().S32(0).b, s.aux);
}

TEST_F(StateWriter, VariableEntriesEndTheRecord)
{
    // The index of the built-in is looked up at run time and captured by value, so the expected
    // bytes do not depend on its place in the function table.
    int32_t methodId = -1;
    Function_Find("method", &methodId);
    struct Case {
        const char* what;
        std::function<void(CInstance*)> set;
        std::function<Bytes(CInstance*)> tail;  // from the variable count on
    };
    // Entries are a zero-terminated name, a kind word and a payload. An instance is kind 6 with
    // object kind 1, and -1 stands where another instance would have its id. A reference to an
    // unmanaged instance shrinks to the bare kind 5, with no payload. A managed one becomes kind
    // 15 with its index, and other reference kinds add 0x20000000 to that word and are followed by
    // kind and index.
    const Case cases[] = {
        {"no variables", [](CInstance*) {}, [](CInstance*) { return Bytes().S32(0); }},
        {"1.5", [](CInstance* i) { SetNumber(i, "w_real", 1.5); },
         [](CInstance*) { return Bytes().S32(1).Text("w_real").U32(0).F64(1.5); }},
        {"true",
         [](CInstance* i) {
             // Only the kind changes; the payload stays the double 1.0, which is why the expected
             // bytes are kind 13 and then eight bytes.
             RValue v = Real(1);
             v.kind = RV_BOOL;
             Set(i, "w_bool", v);
         },
         [](CInstance*) { return Bytes().S32(1).Text("w_bool").U32(13).F64(1.0); }},
        {"\"ab\"", [](CInstance* i) { SetString(i, "w_text", "ab"); },
         [](CInstance*) { return Bytes().S32(1).Text("w_text").U32(1).U8(0x61).U8(0x62).U8(0); }},
        {"a shared array",
         [](CInstance* i) {
             ScriptArray* a = NewArray({7});
             Set(i, "w_first", ArrayValue(a));
             // The array sits in two variables, so it gets a second reference before the second
             // Set.
             ScriptArray_AddRef(a);
             Set(i, "w_second", ArrayValue(a));
         },
         [](CInstance*) {
             // The body appears once, after marker 0 and id 0: length 1, then a real 7. The second
             // variable is only kind 2, marker 1 and the same id, which is what lets a reader
             // restore the sharing.
             return Bytes().S32(2).Text("w_first").U32(2).U8(0).S32(0).S32(1).U32(0).F64(7).Text("w_second").U32(2).U8(1).S32(0);
         }},
        {"a struct holding itself",
         [](CInstance* i) {
             CScriptObject* s = NewStruct();
             SetObject(s, "w_me", s);
             SetObject(i, "w_struct", s);
         },
         [](CInstance*) {
             // The outer struct is written with marker 0 and id 0, and its member w_me with marker
             // 1 and id 0. The id stops the recursion, as following the member again would never
             // end.
             return Bytes().S32(1).Text("w_struct").U32(6).S32(0).S32(0).U8(0).S32(0).S32(1).Text("w_me").U32(6).S32(0).S32(0).U8(1).S32(0);
         }},
        {"the instance itself", [](CInstance* i) { SetObject(i, "w_self", i); },
         [](CInstance* i) { return Bytes().S32(1).Text("w_self").U32(6).S32(0).S32(1).S32(-1).S32(i->m_objectIndex); }},
        {"a method bound to nothing", [](CInstance* i) { SetObject(i, "w_method", NewMethod()); },
         [methodId](CInstance*) {
             // Then its own variable block: a built-in's method carries its argument count.
             return Bytes().S32(1).Text("w_method").U32(6).S32(0).S32(OBJECT_KIND_METHOD).U8(0).S32(0).S32(methodId).S32(0).S32(1).Text("length").U32(0).F64(2);
         }},
        {"a reference to an instance of no managed list",
         [this](CInstance* i) { SetRef(i, "w_far", REFKIND_INSTANCE, Make(kLoner)->m_id); },
         [](CInstance*) { return Bytes().S32(1).Text("w_far").S32(5); }},
        {"a reference to the instance", [](CInstance* i) { SetRef(i, "w_near", REFKIND_INSTANCE, i->m_id); },
         [](CInstance*) { return Bytes().S32(1).Text("w_near").U32(15).S32(0); }},
        {"a ds_map reference keeps its kind", [](CInstance* i) { SetRef(i, "w_map", REFKIND_DS_MAP, 0); },
         [](CInstance*) { return Bytes().S32(1).Text("w_map").U32(15 | 0x20000000u).S32(REFKIND_DS_MAP).S32(0); }},
    };
    for (const Case& c : cases) {
        CInstance* i = Managed();
        c.set(i);
        const SavedState s = Save();
        // Computed after the setter has run, from the live instance, because some tails contain
        // its object index.
        const std::vector<uint8_t> tail = c.tail(i).b;
        // Only the end is compared; the fixed fields ahead of the variables have their own test
        // below.
        EXPECT_TRUE(EndsWith(s.bytes, tail)) << c.what << ": " << Hex(s.bytes, tail.size());
        // The auxiliary bytes are a count and then the instance ids, here one of each.
        EXPECT_EQ(Bytes().S32(1).S32(i->m_id).b, s.aux) << c.what;
        EXPECT_EQ(1, *reinterpret_cast<const int32_t*>(s.bytes.data())) << c.what;
        // The next case needs a room with a single managed instance, or the counts of 1 above
        // would no longer hold.
        Room_RemoveManagedInstances();
        ASSERT_TRUE(LiveManaged().empty());
    }
}

TEST_F(StateWriter, UnwritableValuesRaise)
{
    CInstance* i = Managed();
    RValue v = Real(0);
    v.kind = RV_VEC3;
    Set(i, "w_vec", v);
    StateBytes b;
    // Starts as null so that the free at the end is valid whether or not the writer had allocated
    // anything before it raised.
    uint8_t* aux = nullptr;
    int32_t auxSize = 0, count = 0;
    // The writer is called directly so that Raised can catch its error and return the text for
    // comparison.
    EXPECT_EQ("Can't serialize RValue with kind=4 (vec3).", Raised([&] { Rollback_WriteInstances(b, &aux, &auxSize, &count); }));
    std::free(aux);
}

TEST_F(StateWriter, TheRecordCarriesTheFieldsInOrder)
{
    CInstance* i = Managed(12, 34);
    i->m_instanceFlags |= INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE;
    // The last of the twelve alarms. Finding 77 after eleven skipped words proves both the number
    // of alarms and their order.
    i->m_alarms[11] = 77;
    i->m_mouseState = 5;
    // The box below is set by hand, so its stale flag is cleared to present those numbers as
    // current.
    i->m_instanceFlags &= ~INSTANCE_BBOX_STALE;
    // Four different numbers make the written order visible: in memory they are 1, 2, 3, 4, in the
    // record 1, 3, 2, 4.
    i->m_bbox[0] = 1, i->m_bbox[1] = 2, i->m_bbox[2] = 3, i->m_bbox[3] = 4;
    const SavedState s = Save();
    StateReader r(s.bytes.data(), s.bytes.size());
    EXPECT_EQ(1, r.S32());
    EXPECT_EQ(0u, r.U32() & (INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE)) << "holding bits are not written";
    EXPECT_EQ(kBase, r.S32());
    // Fields read without an expectation still have to be consumed at the right width. One read
    // too few or too many would shift each value checked after it.
    r.S32();
    for (int k = 0; k < 9; ++k) r.F32();
    r.U32();
    r.S32();
    r.F32();
    EXPECT_EQ(12.0f, r.F32());
    EXPECT_EQ(34.0f, r.F32());
    for (int k = 0; k < 11; ++k) r.F32();
    EXPECT_EQ(1.0f, r.F32()) << "left";
    EXPECT_EQ(3.0f, r.F32()) << "then right";
    EXPECT_EQ(2.0f, r.F32()) << "then top";
    EXPECT_EQ(4.0f, r.F32());
    r.S32();
    for (int k = 0; k < 11; ++k) r.S32();
    EXPECT_EQ(77, r.S32());
    EXPECT_EQ(0, r.S32()) << "no path record";
    // This field takes two bytes, unlike its neighbours, so what follows is not aligned to four.
    EXPECT_EQ(5, r.S16());
    r.F32();
    EXPECT_EQ(0, r.S32());
    // With the variable count of zero read, nothing may be left over. This catches a field added
    // to the record without a matching read here.
    EXPECT_EQ(0u, r.Left());
}

TEST_F(StateWriter, TheReferenceWalkWarnsOncePerDroppedReference)
{
    CInstance* a = Managed();
    CInstance* b = Managed();
    CInstance* far = Make(kLoner);
    SetRef(a, "w_far", REFKIND_INSTANCE, far->m_id);
    SetRef(a, "w_peer", REFKIND_INSTANCE, b->m_id);
    SetRef(a, "w_sprite", REFKIND_SPRITE, 2);
    ScriptArray* shared = NewArray({});
    RValue ref;
    ref.i64 = RefKind_MakeHandle(REFKIND_INSTANCE, far->m_id);
    ref.flags = 0;
    ref.kind = RV_REF;
    shared->Push(&ref);
    // The same array, holding a reference to the unmanaged instance, goes into a and b. It must be
    // reported for the first of them only.
    Set(a, "w_list", ArrayValue(shared));
    ScriptArray_AddRef(shared);
    Set(b, "w_list", ArrayValue(shared));
    // One checker visits both instances, so an array already seen through a is not reported again
    // through b.
    RollbackRefCheck check;
    for (CInstance* i : {a, b}) check.VisitVariables(i, i);
    const std::string& text = RollbackConsoleText();
    const std::string warning = "Warning! Object referenced in variable '";
    size_t count = 0;
    for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++count;
    // One warning is for w_far and one for the shared w_list. The peer is managed and the sprite
    // is not an instance, so neither adds to the count.
    EXPECT_EQ(2u, count) << text;
    EXPECT_NE(std::string::npos, text.find(warning + "w_far' does not exist in the current room. Likely caused by "
                                                     "creating the object in a different room. This reference will "
                                                     "be replaced with 'undefined' in Rollback state.\n"));
    EXPECT_NE(std::string::npos, text.find(warning + "w_list'"));
}

}  // namespace

}  // namespace state_writer_test
