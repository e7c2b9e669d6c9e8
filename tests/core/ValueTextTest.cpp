/*
 * Checks the text that values turn into, by appending each value to a fresh TextBuffer and
 * comparing the result. Containers are followed recursively, so the tests also check that the
 * nesting depth and the visited set are back to empty after a normal print, a cycle or an
 * exception. Structs print through a toString member, either a native function or a script method
 * reached through the runScript hook. The last test appends to a buffer that the caller owns.
 */
#include "ObjectTestSupport.h"

#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "core/TextBuffer.h"
#include "core/ValueText.h"

#include <cmath>
#include <limits>
#include <string>

namespace value_text_test {

namespace {

class ValueText : public ObjectTest {
protected:
    static std::string Render(const RValue* v)
    {
        TextBuffer text;
        text.AppendValue(v);
        // The data pointer can be null when nothing was written, and a std::string must not be
        // built from null.
        return text.data ? std::string(text.data, static_cast<size_t>(text.length)) : "";
    }
    static RValue Array(std::initializer_list<RValue> items)
    {
        RValue v;
        // Starts at length 0 and grows by pushing, so an empty list gives an empty array.
        Array_CreateReals(&v, 0);
        for (const RValue& item : items) v.arr->Push(&item);
        return v;
    }
    // A struct whose "toString" member is a native function answering text.
    static CScriptObject* WithToString(TRoutine handler)
    {
        CScriptObject* o = NewStruct();
        o->AddObject("toString", Function_MakeNative(handler, 0), 7);
        return o;
    }
};

TEST_F(ValueText, EachKind)
{
    const double inf = std::numeric_limits<double>::infinity();
    int marker = 0;
    // A whole real within the 64-bit range prints without decimals, and other finite reals print
    // with two: 2.5 gives 2.50 and -1.0 / 3 gives -0.33. Negative zero loses its sign, and a NaN
    // bool counts as true.
    const struct {
        RValue value;
        const char* text;
    } cases[] = {
        {Real(2), "2"},
        {Real(2.5), "2.50"},
        {Real(-1.0 / 3), "-0.33"},
        {Real(-0.0), "0"},
        {Real(0.005), "0.01"},
        {Real(1e20), "100000000000000000000.00"},  // whole but past the 64-bit range
        {Real(-0x1p63), "-9223372036854775808"},
        {Real(inf), "inf"},
        {Real(-inf), "-inf"},
        {Real(std::nan("")), "NaN"},
        {{{.i32 = -7}, 0, RV_INT32}, "-7"},
        {{{.i64 = int64_t{1} << 40}, 0, RV_INT64}, "1099511627776"},
        {{{1.0}, 0, RV_BOOL}, "1"},
        {{{std::nan("")}, 0, RV_BOOL}, "1"},
        {{{0.0}, 0, RV_BOOL}, "0"},
        {Undefined(), "undefined"},
        {{{0.0}, 0, RV_NULL}, ""},
        {{{.ptr = nullptr}, 0, RV_PTR}, "null"},
        {{{.obj = nullptr}, 0, RV_OBJECT}, "null"},
        {{{0.0}, 0, RV_VEC3}, ""},
        {{{0.0}, 0, RV_ITERATOR}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Render(&c.value), c.text) << c.text;
    // The text of a real pointer depends on its address, so the checks only rule out the null text
    // and the empty text.
    const RValue pointer = {{.ptr = &marker}, 0, RV_PTR};
    EXPECT_NE(Render(&pointer), "null");
    EXPECT_NE(Render(&pointer), "");
}

TEST_F(ValueText, ArraysNestAndQuoteTheirStrings)
{
    RValue a = Str("a");
    RValue inner = Array({Real(2)});
    RValue outer = Array({Real(1), a, inner});
    EXPECT_EQ(Render(&a), "a") << "a string alone is not quoted";
    EXPECT_EQ(Render(&outer), "[ 1,\"a\",[ 2 ] ]");
    RValue empty = Array({});
    EXPECT_EQ(Render(&empty), "[  ]");
    // Each container entered must also have been left, or later prints would start at the wrong
    // depth.
    EXPECT_EQ(ValueText_Depth(), 0);
    RValue_Free(&a);
}

TEST_F(ValueText, ContainersThatHoldThemselvesWarn)
{
    RValue self = Array({});
    // The array is now its own element 0. Meeting it again while it is still being printed gives
    // the warning as a quoted string instead of endless recursion.
    self.arr->Push(&self);
    EXPECT_EQ(Render(&self), "[ \"Warning: recursive array found\" ]");

    CScriptObject* o = NewStruct();
    o->AddReal("n", 1);
    o->AddObject("me", o, 7);
    RValue value = Obj(o);
    EXPECT_EQ(Render(&value), "{ n : 1, me : \"Warning: recursive struct found\" }");
    // The path is left clean: the same values print the same way again.
    EXPECT_EQ(Render(&value), "{ n : 1, me : \"Warning: recursive struct found\" }");
    // A struct left in the visited set would be reported as recursive the next time it is printed.
    EXPECT_FALSE(VisitedSet_Contains(o));
    EXPECT_EQ(ValueText_Depth(), 0);
}

TEST_F(ValueText, StructsPrintThroughTheirOwnToString)
{
    // The lambda captures nothing, so it can convert to a plain function pointer; it gets the
    // struct through self.
    CScriptObject* custom = WithToString([](RValue& r, CInstance* self, CInstance*, int32_t, RValue*) {
        // Printing a member inside toString: the depth is 0 again.
        RValue* n = InstanceAsObject(self)->FindVariableByName("n");
        r.str = ScriptString_Create(("custom " + std::to_string(static_cast<int>(n->real))).c_str());
        r.kind = RV_STRING;
    });
    custom->AddReal("n", 5);
    // Placing the struct in an array makes toString run while the array is still being printed.
    RValue holder = Array({Obj(custom)});
    EXPECT_EQ(Render(&holder), "[ custom 5 ]") << "a toString's text is not quoted";

    CScriptObject* number = WithToString([](RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&r, 4); });
    RValue v = Obj(number);
    EXPECT_EQ(Render(&v), "") << "a toString that answers a number prints nothing";
    CScriptObject* member = NewStruct();
    member->AddReal("toString", 3);
    v = Obj(member);
    EXPECT_EQ(Render(&v), "") << "a toString member that is a number prints nothing";
    // The holder is an array, so toString now exists but is neither a function nor a number, and
    // printing raises instead of giving empty text.
    member->AddRValue("toString", &holder, 7);
    EXPECT_THROW(Render(&v), ZAVOZIrorezedu) << "an array member cannot be called";
}

TEST_F(ValueText, ScriptToStringRunsThroughTheInterpreterHook)
{
    // These are static so that the hook, a lambda without captures, can write to them.
    static CScriptObject* seenSelf;
    static CScriptObject* seenOther;
    Object_Hooks().runScript = [](CScriptObject* self, CScriptObject* other, RValue* result, CScriptMethod*,
                                  int32_t argc, RValue*) {
        seenSelf = self;
        seenOther = other;
        // The text also reports the argument count: toString must be called with no arguments, or
        // the comparison below sees a question mark.
        result->str = ScriptString_Create(argc == 0 ? "from script" : "?");
        result->kind = RV_STRING;
        return 0;
    };
    CScriptObject* o = NewStruct();
    auto* method = new CScriptMethod();
    method->m_script = reinterpret_cast<CScriptEntry*>(&seenSelf);  // any script entry
    o->AddObject("toString", method, 7);
    RValue v = Obj(o);
    EXPECT_EQ(Render(&v), "from script");
    EXPECT_EQ(seenSelf, o);
    EXPECT_EQ(seenOther, o);

    // A bound method runs with its bound self; other stays the struct.
    CScriptObject* bound = NewStruct();
    // The struct already holds this method, so changing its bound self affects the next print
    // without adding the member again.
    RValue_SetObject(&method->m_boundSelf, bound);
    EXPECT_EQ(Render(&v), "from script");
    EXPECT_EQ(seenSelf, bound);
    EXPECT_EQ(seenOther, o);
}

TEST_F(ValueText, RaisingToStringLeavesThePathClean)
{
    CScriptObject* o = WithToString([](RValue&, CInstance*, CInstance*, int32_t, RValue*) { Error_Raise("no"); });
    RValue inside = Array({Obj(o)});
    // The exception passes through the struct and the array around it, so both must be taken off
    // the path on the way out.
    EXPECT_THROW(Render(&inside), ZAVOZIrorezedu);
    EXPECT_EQ(ValueText_Depth(), 0);
    EXPECT_FALSE(VisitedSet_Contains(o));
    EXPECT_FALSE(VisitedSet_Contains(inside.arr));
    // Printing the array again is not taken for a cycle.
    o->AddReal("toString", 1);
    // The numeric toString now prints nothing, which leaves just the two spaces between the
    // brackets.
    EXPECT_EQ(Render(&inside), "[  ]");
}

TEST_F(ValueText, UnsetRaisesAndReferencesUseTheirNames)
{
    const RValue unset = {{0.0}, 0, RV_UNSET};
    EXPECT_THROW(Render(&unset), ZAVOZIrorezedu);

    auto ref = [](uint32_t code, int32_t index) {
        RValue v;
        // The code fills the upper 32 bits and the index the lower 32: code 0x01000001 with index
        // 2 gives 0x0100000100000002. Casting the index to unsigned first keeps a negative one
        // from spreading into the code.
        v.i64 = static_cast<int64_t>(uint64_t{code} << 32 | static_cast<uint32_t>(index));
        v.flags = 0;
        v.kind = RV_REF;
        return v;
    };
    const RValue sprite = ref(0x01000001, 2), deleted = ref(0x01000001, 3), map = ref(0x02000001, 2);
    // This check must come before the hooks are set below, since it covers the text used without
    // them.
    EXPECT_EQ(Render(&sprite), "ref unknown 2") << "no names installed";
    Object_Hooks().refKindName = [](int32_t code) -> const char* {
        return code == 0x01000001 ? "sprite" : code == 0x02000001 ? "ds_map" : nullptr;
    };
    Object_Hooks().assetName = [](int32_t index, int32_t kind) -> const char* {
        // Only sprite 2 has a name here, so sprite 3 falls back to its number.
        return kind == 1 && index == 2 ? "spr_player" : nullptr;
    };
    EXPECT_EQ(Render(&sprite), "ref sprite spr_player");
    EXPECT_EQ(Render(&deleted), "ref sprite 3");
    EXPECT_EQ(Render(&map), "ref ds_map 2") << "only assets are named";
}

TEST_F(ValueText, CallerBufferGrowsAndStaysTerminated)
{
    int32_t capacity = 1;
    char* start = static_cast<char*>(MM_ALLOC(1));
    // The block starts with room for the terminator alone, so the first append must already
    // replace it. RValue_ToText updates start, pos and capacity together.
    char* pos = start;
    RValue longText = Str(std::string(300, 'x').c_str());
    RValue_ToText(pos, start, capacity, &longText);
    RValue_ToText(pos, start, capacity, &longText);
    // The second call continues where the first stopped: 300 + 300 characters, and one more byte
    // for the terminator makes 601.
    EXPECT_EQ(pos - start, 600);
    EXPECT_GE(capacity, 601);
    EXPECT_EQ(*pos, '\0');
    // Free through start as it is now, because growing may have moved the block.
    MemoryManager::Free(start);
    RValue_Free(&longText);
}

}  // namespace

}  // namespace value_text_test
