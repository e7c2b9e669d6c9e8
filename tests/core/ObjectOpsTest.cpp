/*
 * Exercises the text form of values, the listing of struct members, the attribute checks on
 * defining and deleting members, and the comparison of values. Objects are built with the
 * fixture's helpers and left for it to free, while strings are released by hand with RValue_Free.
 * Several tests walk a table of cases, and in the attribute test the cases act on one shared
 * member, so their order matters.
 */
#include "ObjectTestSupport.h"

#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace object_ops_test {

namespace {

class ObjectOps : public ObjectTest {};

TEST_F(ObjectOps, ToStringOfEachKind)
{
    RValue s = Str("s");
    // Each kind converts from its own field: a bool reads the real field, so 2.0 is true as well,
    // and the 64-bit case, 2 to the power 40, shows that the value is not cut to 32 bits. Negative
    // zero loses its sign. Kinds without a text form give a fixed text and still return 0.
    const struct {
        RValue value;
        const char* text;
    } cases[] = {
        {Undefined(), "undefined"},
        {{{0.0}, 0, RV_NULL}, "null"},
        {{{0.0}, 0, RV_BOOL}, "false"},
        {{{2.0}, 0, RV_BOOL}, "true"},
        {Real(-0.0), "0"},
        {{{.i32 = -4}, 0, RV_INT32}, "-4"},
        {{{.i64 = int64_t{1} << 40}, 0, RV_INT64}, "1099511627776"},
        {s, "s"},
        {{{0.0}, 0, RV_VEC3}, "[[unknown]]"},
        {{{0.0}, 0, RV_UNSET}, "[[unknown]]"},
    };
    for (const auto& c : cases) {
        RValue out = Undefined();
        EXPECT_EQ(JS_ToString(&out, &c.value), 0);
        EXPECT_EQ(Text(&out), c.text);
        RValue_Free(&out);
    }
    RValue_Free(&s);

    // A struct converts through the toString of its prototype.
    CScriptObject* o = NewStruct();
    o->AddReal("x", 1);
    RValue value = Obj(o), out = Undefined();
    EXPECT_EQ(JS_ToString(&out, &value), 0);
    EXPECT_EQ(Text(&out), "{ x : 1 }");
    RValue_Free(&out);
}

TEST_F(ObjectOps, StructTextSkipsHiddenMembersAndShowsPrototypeProperties)
{
    CScriptObject* empty = NewStruct();
    RValue out = Undefined();
    Struct_DefaultToString(&out, empty);
    // The two spaces are what remains of the opening and closing parts when no member stands
    // between them.
    EXPECT_EQ(Text(&out), "{  }");

    static const NativePropertyDef props[] = {{"size", [](CInstance*, CInstance*, RValue* r, int32_t, RValue**) {
                                                    RValue_SetReal(r, 4);
                                                }, nullptr}};
    // Kept past the test: the location stays registered, and forgetting the
    // prototypes clears it later.
    static CScriptObject* location = nullptr;
    // The object gets its property through a native class, so "size" lives on the prototype and
    // its value comes from running the handler. It is listed after the object's own "name".
    CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_ENGINE);
    o->InitNativeClass(&location, "Thing", "[[Thing]]", props, 1);
    o->AddString("name", "n");
    // Three members must stay out of the text: one with a name wrapped in @@, one stored under a
    // bare id that was not obtained from a name, and one that is asked for but never given a
    // value.
    o->AddReal("@@hidden@@", 1);
    o->AddRealAt(99999, 1);
    o->GetOwnVariable(Id("unset"));
    Struct_DefaultToString(&out, o);
    EXPECT_EQ(Text(&out), "{ name : n, size : 4 }");
    RValue_Free(&out);
}

// A struct lists its own members, then the native properties of each
// prototype, nearest first; a name a nearer level gave is not listed again.
// With many levels the names are weeded another way: the order holds.
TEST_F(ObjectOps, ListedMembersTakeEachNameOnceNearestLevelFirst)
{
    const NativeHandler four = [](CInstance*, CInstance*, RValue* r, int32_t, RValue**) { RValue_SetReal(r, 4); };
    // The first round has three prototype levels, the second 43. Each far level repeats "a" and
    // "c" beside one new name, so a repeat has to be recognized however far it lies from its first
    // use.
    for (const int farLevels : {0, 40}) {
        std::vector<std::vector<std::string>> levels = {{"a", "b"}, {"b", "c"}, {"d"}};  // the nearest first
        std::vector<std::string> expected = {"a", "b", "c", "d"};
        for (int k = 0; k < farLevels; ++k) {
            const std::string name = "e" + std::to_string(k);
            levels.push_back({name, "a", "c"});
            expected.push_back(name);
        }
        CScriptObject* below = nullptr;
        // Levels are built from the farthest to the nearest, since each needs the one made before
        // it as its prototype. After the loop, below is the nearest level.
        for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
            CScriptObject* p = NewStruct();
            if (below) p->SetPrototype(below);
            for (const std::string& name : *level)
                p->AddObject(name.c_str(), Property_Create(nullptr, four, nullptr), RVF_ENUMERABLE);
            below = p;
        }
        CScriptObject* o = NewStruct();
        o->SetPrototype(below);
        o->AddReal("a", 1);  // overrides every prototype's
        std::vector<int32_t> expectedIds;
        for (const std::string& name : expected) expectedIds.push_back(Id(name.c_str()));
        // The ids are compared as a sequence, so a wrong order fails just as a repeated or lost
        // name does.
        EXPECT_EQ(expectedIds, Struct_ListedMemberIds(o)) << farLevels;
    }
    // The listing takes the inherited native property too, and its text is the handler's result,
    // 4, not the property object.
    CScriptObject* o = NewStruct();
    o->AddObject("n", Property_Create(nullptr, four, nullptr), RVF_ENUMERABLE);
    CScriptObject* child = NewStruct();
    child->SetPrototype(o);
    child->AddReal("m", 1);
    RValue out = Undefined();
    Struct_DefaultToString(&out, child);
    EXPECT_EQ(Text(&out), "{ m : 1, n : 4 }");
    RValue_Free(&out);
}

TEST_F(ObjectOps, DefineAndDeleteRespectTheAttributes)
{
    CScriptObject* o = NewStruct();
    RValue v = Real(1);
    v.flags = RVF_ENUMERABLE | RVF_WRITABLE;  // not configurable
    EXPECT_EQ(Object_DefaultDefineOwnProperty(o, "fixed", &v, false), 1);
    RValue* cell = o->FindVariableByName("fixed");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->flags, v.flags);

    // The cases run in order on one member. The first leaves 1, the second writes 2, and the last
    // two ask for flags 7, which adds the configurable bit, and are refused: 0 when not strict, 2
    // when strict.
    const struct {
        const char* name;
        double value;
        uint32_t flags;
        bool strict;
        int result;
    } cases[] = {
        {"same value and flags", 1, RVF_ENUMERABLE | RVF_WRITABLE, false, 1},
        {"writable data changes", 2, RVF_ENUMERABLE | RVF_WRITABLE, false, 1},
        {"cannot become configurable", 3, 7, false, 0},
        {"strict rejection", 3, 7, true, 2},
    };
    for (const auto& c : cases) {
        RValue nv = Real(c.value);
        nv.flags = c.flags;
        EXPECT_EQ(Object_DefaultDefineOwnProperty(o, "fixed", &nv, c.strict), c.result) << c.name;
    }
    // The pointer taken before the loop still shows the current value: the accepted change was
    // made in the same cell, and the refused 3 was not written.
    EXPECT_EQ(cell->real, 2.0);

    // A refused delete reports 0 through out when not strict, but throws when strict, unlike a
    // refused definition, which returns 2.
    RValue out = Undefined();
    Object_DefaultDeleteProperty(o, &out, "fixed", false);
    EXPECT_EQ(out.real, 0.0) << "not configurable: not deleted";
    EXPECT_THROW(Object_DefaultDeleteProperty(o, &out, "fixed", true), ZAVOZIrorezedu);

    o->AddInt("gone", 1, 7);
    Object_DefaultDeleteProperty(o, &out, "gone", true);
    EXPECT_EQ(out.kind, RV_BOOL);
    EXPECT_EQ(out.real, 1.0);
    EXPECT_FALSE(o->HasVariable("gone")) << "left unset";
    // A name that was never there counts as deleted, even under strict.
    Object_DefaultDeleteProperty(o, &out, "never", true);
    EXPECT_EQ(out.real, 1.0);

    o->m_flags &= ~OBJ_EXTENSIBLE;
    EXPECT_EQ(Object_DefaultDefineOwnProperty(o, "new", &v, false), 0) << "not extensible";
}

TEST_F(ObjectOps, SameValueAndCallable)
{
    CScriptObject* a = NewStruct();
    RValue s1 = Str("x"), s2 = Str("x");
    const RValue nan = Real(std::nan(""));
    // Zeros of either sign match and a NaN differs even from itself, as with ==. Kinds must agree,
    // so the number 1 and the int32 1 differ. Strings match by their text, objects by identity,
    // and bools by truth, so 1.0 and 5.0 are both true.
    const struct {
        RValue x, y;
        bool same;
    } cases[] = {
        {Real(0.0), Real(-0.0), true},
        {nan, nan, false},
        {Real(1), {{.i32 = 1}, 0, RV_INT32}, false},
        {s1, s2, true},
        {Obj(a), Obj(a), true},
        {Obj(a), Obj(NewStruct()), false},
        {{{1.0}, 0, RV_BOOL}, {{5.0}, 0, RV_BOOL}, true},
        {Undefined(), Undefined(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(JS_SameValue(&c.x, &c.y), c.same);
    RValue_Free(&s1);
    RValue_Free(&s2);

    const RValue method = Obj(Function_MakeNative(Struct_ToStringHandler, 0));
    EXPECT_TRUE(JS_IsCallable(&method));
    // Index 4 is the case that compares struct a with itself; adding a case before it changes what
    // is tested here.
    EXPECT_FALSE(JS_IsCallable(&cases[4].x));
    const RValue pointer = {{0.0}, 0, RV_PTR};
    // A raw pointer is not answered with false; asking raises an error.
    EXPECT_THROW(JS_IsCallable(&pointer), ZAVOZIrorezedu);
}

}  // namespace

}  // namespace object_ops_test
