/*
 * Exercises properties by name: reads, writes, definitions and deletes on plain structs, through
 * prototypes and accessor pairs, and on arguments objects. The later tests cover conversion to
 * number, the argument count a script call receives, and the way a value leads to an object. The
 * last two install hooks in Object_Hooks and leave them there, because the fixture's SetUp empties
 * the hooks before its next test. Lambdas used as hooks or native functions capture nothing and
 * reach test data through static variables or through self.
 */
#include "ObjectTestSupport.h"

#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"

#include <cmath>
#include <limits>
#include <vector>

namespace object_properties_test {

namespace {

class ObjectProperties : public ObjectTest {
protected:
    // Takes only the kind and releases the value, so it also suits members that hold strings.
    static uint32_t KindOf(CScriptObject* o, const char* name)
    {
        RValue v = Read(o, name);
        const uint32_t kind = RValue_GetKind(&v);
        RValue_Free(&v);
        return kind;
    }
    // Goes through Object_GetProperty, so getters run and prototypes are searched. The result
    // belongs to the caller, who must free it if it is a string.
    static RValue Read(CScriptObject* o, const char* name)
    {
        RValue out = Undefined();
        Object_GetProperty(o, &out, name);
        return out;
    }
    // An accessor pair made as an accessor literal makes it.
    static RValue Accessor(TRoutine getter, TRoutine setter)
    {
        // The setter comes first here, but the pair is stored the other way round: slot 0 receives
        // args[1], the getter, and slot 1 receives args[0], the setter. A half that was not given
        // stays undefined and its slot is skipped.
        RValue args[2] = {Undefined(), Undefined()};
        if (setter) RValue_SetObject(&args[0], Function_MakeNative(setter, 1));
        if (getter) RValue_SetObject(&args[1], Function_MakeNative(getter, 0));
        RValue pair = Undefined();
        RValue_SetObject(&pair, CScriptObject::Allocate(2, RV_UNSET, OBJECT_KIND_ACCESSOR));
        for (int slot = 0; slot < 2; ++slot) {
            if (RValue_GetKind(&args[1 - slot]) != RV_OBJECT) continue;
            RValue f = args[1 - slot];
            // Each half is stored with the kind RV_ACCESSOR instead of RV_OBJECT, while still
            // pointing at the same function.
            f.kind = RV_ACCESSOR;
            pair.obj->AddRValueAt(slot, &f);
        }
        return pair;
    }
};

TEST_F(ObjectProperties, GetterAndSetterRunWithTheObjectAsSelf)
{
    // The getter multiplies by ten and the setter stores its argument unchanged, so a backing of 4
    // reads as 40, and writing 9 leaves a backing of 9. This tells a call of the accessor from a
    // plain read or write.
    RValue pair = Accessor(
        [](RValue& r, CInstance* self, CInstance*, int32_t, RValue*) {
            RValue_SetReal(&r, InstanceAsObject(self)->FindVariableByName("backing")->real * 10);
        },
        [](RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
            ASSERT_EQ(argc, 1);
            InstanceAsObject(self)->AddReal("backing", args[0].real);
        });
    // The pair sits on a prototype: reads and writes through a child reach
    // it with the child as self.
    CScriptObject* base = NewStruct();
    base->AddRValue("p", &pair, 7);
    CScriptObject* child = NewStruct();
    child->SetPrototype(base);
    // Only the child has "backing", so the getter can find it only if self is the child and not
    // the prototype that holds the pair.
    child->AddReal("backing", 4);

    RValue v = Read(child, "p");
    EXPECT_EQ(v.real, 40);
    RValue nine = Real(9);
    EXPECT_TRUE(Object_CanPut(child, "p"));
    Object_SetProperty(child, &nine, "p");
    EXPECT_EQ(child->FindVariableByName("backing")->real, 9);
    EXPECT_FALSE(child->HasVariable("p")) << "the setter ran; no own member was made";

    RValue getterOnly = Accessor([](RValue& r, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&r, 1); },
                                 nullptr);
    child->AddRValue("ro", &getterOnly, 7);
    EXPECT_FALSE(Object_CanPut(child, "ro")) << "no setter";
    RValue setterOnly = Accessor(nullptr, [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {});
    child->AddRValue("wo", &setterOnly, 7);
    v = Read(child, "wo");
    EXPECT_EQ(RValue_GetKind(&v), RV_UNDEFINED) << "no getter reads undefined";
}

TEST_F(ObjectProperties, NonExtensibleStructRefusesNewMembersOnly)
{
    CScriptObject* o = NewStruct();
    RValue one = Real(1);
    // Both members have to be made before the extensible flag is cleared, since afterwards no new
    // one is accepted.
    Object_SetProperty(o, &one, "kept");
    RValue fixed = Real(5);
    fixed.flags = RVF_ENUMERABLE;  // not writable
    EXPECT_EQ(Object_DefaultDefineOwnProperty(o, "fixed", &fixed, false), 1);
    o->m_flags &= ~OBJ_EXTENSIBLE;

    RValue two = Real(2);
    EXPECT_FALSE(Object_CanPut(o, "added"));
    // The refused write gives no error; only the missing member shows that nothing happened. A
    // strict definition reports the same refusal as 2.
    Object_SetProperty(o, &two, "added");
    EXPECT_FALSE(Object_HasProperty(o, "added"));
    EXPECT_EQ(Object_DefaultDefineOwnProperty(o, "added", &two, true), 2) << "strict rejection";

    Object_SetProperty(o, &two, "kept");
    EXPECT_EQ(o->FindVariableByName("kept")->real, 2) << "existing writable members still change";
    // A write to a read-only member is dropped just as quietly, so 5 stays.
    Object_SetProperty(o, &two, "fixed");
    EXPECT_EQ(o->FindVariableByName("fixed")->real, 5) << "not writable";
}

TEST_F(ObjectProperties, PrototypeChainOfThreeLevelsAndDelete)
{
    CScriptObject* a = NewStruct();
    CScriptObject* b = NewStruct();
    CScriptObject* c = NewStruct();
    // The chain runs from c through b to a. The middle struct stays empty, so finding "x" or "y"
    // from c takes two steps.
    b->SetPrototype(a);
    c->SetPrototype(b);
    RValue x = Real(3);
    x.flags = RVF_ENUMERABLE;  // read-only on the prototype
    Object_DefaultDefineOwnProperty(a, "x", &x, false);
    RValue eight = Real(8);
    Object_SetProperty(a, &eight, "y");  // a new member: flags 7

    RValue v = Read(c, "x");
    EXPECT_EQ(v.real, 3);
    EXPECT_TRUE(Object_HasProperty(c, "x"));
    EXPECT_FALSE(Object_CanPut(c, "x")) << "an inherited read-only member blocks the write";
    EXPECT_TRUE(Object_CanPut(c, "y"));
    RValue nine = Real(9);
    // An inherited writable member does not take the write itself: c gets its own "y" with 9 and a
    // keeps 8.
    Object_SetProperty(c, &nine, "y");
    EXPECT_EQ(c->FindVariableByName("y")->real, 9) << "written on the object itself";
    EXPECT_EQ(a->FindVariableByName("y")->real, 8);

    RValue deleted = Undefined();
    Object_DefaultDeleteProperty(c, &deleted, "missing", true);
    EXPECT_EQ(RValue_GetKind(&deleted), RV_BOOL);
    EXPECT_EQ(deleted.real, 1.0) << "a missing member deletes as true";
    // Delete acts on c alone. Its own 9 goes, and the next read falls through to the 8 on a.
    Object_DefaultDeleteProperty(c, &deleted, "y", false);
    EXPECT_EQ(deleted.real, 1.0);
    v = Read(c, "y");
    EXPECT_EQ(v.real, 8) << "the prototype's member shows through again";
    EXPECT_FALSE(Object_HasProperty(NewStruct(), "nothing"));
}

TEST_F(ObjectProperties, ArgumentsHoldElementsLengthAndCallee)
{
    // The function declares three parameters but the call passes two, so the length of 2 checked
    // below comes from the arguments passed.
    CScriptMethod* f = Function_MakeNative([](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, 3);
    RValue args[2] = {Real(10), Str("b")};
    RValue out = Undefined();
    Arguments_Create(&out, f, 2, args);
    CScriptObject* arguments = out.obj;

    EXPECT_EQ(Read(arguments, "length").real, 2);
    EXPECT_EQ(Read(arguments, "0").real, 10);
    RValue second = Read(arguments, "1");
    EXPECT_EQ(Text(&second), "b");
    RValue_Free(&second);
    // An index that was never stored reads as unset, which differs from the undefined found in a
    // filled gap or a deleted element.
    EXPECT_EQ(KindOf(arguments, "2"), RV_UNSET) << "past the count: not an element";
    EXPECT_EQ(Read(arguments, "callee").obj, f);

    // An existing element is written in place; a write past the count
    // grows the store and fills the gap with undefined.
    RValue seven = Real(7);
    Object_SetProperty(arguments, &seven, "1");
    EXPECT_EQ(Read(arguments, "1").real, 7);
    // The store held indexes 0 and 1. Writing index 5 leaves 2, 3 and 4 as the gap, and 3 is the
    // one checked for undefined.
    Arguments_PutProperty(arguments, &seven, "5");
    EXPECT_EQ(Read(arguments, "5").real, 7);
    EXPECT_EQ(Read(arguments, "length").real, 2) << "length is a plain member";
    EXPECT_EQ(KindOf(arguments, "3"), RV_UNDEFINED);
    RValue deleted = Undefined();
    // Deleting an element empties its slot but does not remove it, so it reads as undefined and
    // the later elements keep their indexes.
    Object_DefaultDeleteProperty(arguments, &deleted, "0", false);
    EXPECT_EQ(deleted.real, 1.0);
    EXPECT_EQ(KindOf(arguments, "0"), RV_UNDEFINED);
    RValue_Free(&args[1]);
}

TEST_F(ObjectProperties, ToNumberByTheLanguageRules)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RValue hex = Str(" 0x1F "), bare = Str("0x"), letters = Str("12abc"), empty = Str(""), big = Str("0x1FFFFFFFF");
    CScriptObject* valued = NewStruct();
    valued->AddObject("valueOf", Function_MakeNative([](RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
                                     RValue_SetReal(&r, 7);
                                 }, 0), 7);
    // Spaces around a string are ignored, so " 0x1F " gives 16 + 15 = 31. A prefix without digits
    // or trailing letters give NaN, while an empty string gives 0. The value 0x1FFFFFFFF is 2 to
    // the power 33 minus 1, too wide for 32 bits, and comes back as an int64; an int64 given as
    // input comes back as a number. A struct is converted by its valueOf, or to NaN without one.
    const struct {
        RValue value;
        uint32_t kind;
        double number;
    } cases[] = {
        {hex, RV_NUMBER, 31},
        {bare, RV_NUMBER, nan},
        {letters, RV_NUMBER, nan},
        {empty, RV_NUMBER, 0},
        {big, RV_INT64, 8589934591.0},
        {Undefined(), RV_NUMBER, 0},
        {{{0.0}, 0, RV_NULL}, RV_NUMBER, 0},
        {{{1.0}, 0, RV_BOOL}, RV_NUMBER, 1},
        {{{.i32 = -4}, 0, RV_INT32}, RV_NUMBER, -4},
        {{{.i64 = int64_t{1} << 40}, 0, RV_INT64}, RV_NUMBER, 1099511627776.0},
        {Obj(valued), RV_NUMBER, 7},
        {Obj(NewStruct()), RV_NUMBER, nan},  // no valueOf
    };
    for (const auto& c : cases) {
        RValue out = Undefined();
        EXPECT_EQ(JS_ToNumber(&out, &c.value, false), 0);
        ASSERT_EQ(RValue_GetKind(&out), c.kind);
        // The kind decides which field holds the result; an int64 read through real would give an
        // unrelated number.
        const double got = c.kind == RV_INT64 ? static_cast<double>(out.i64) : out.real;
        // NaN compares unequal to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(c.number)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(got, c.number);
        }
    }
    // The starting -1 shows whether a failed conversion touches out. The failure is reported by
    // the return value 1.
    RValue out = Real(-1);
    const RValue vec = {{0.0}, 0, RV_VEC3};
    EXPECT_EQ(JS_ToNumber(&out, &vec, false), 1);
    EXPECT_EQ(out.real, -1) << "left as the caller set it";
    for (RValue* s : {&hex, &bare, &letters, &empty, &big}) RValue_Free(s);
}

TEST_F(ObjectProperties, ScriptCallsGetTheirDeclaredArgumentCount)
{
    static std::vector<uint32_t> seen;
    // A static keeps its contents if the test is repeated in one process, so it is emptied first.
    seen.clear();
    Object_Hooks().runScript = [](CScriptObject*, CScriptObject*, RValue*, CScriptMethod*, int32_t argc,
                                  RValue* args) {
        for (int32_t i = 0; i < argc; ++i) seen.push_back(RValue_GetKind(&args[i]));
        return 0;
    };
    auto* f = new CScriptMethod();
    // This address does not point to a real CScriptEntry, so nothing the test reaches may read
    // through it. The hook above ignores the method.
    f->m_script = reinterpret_cast<CScriptEntry*>(&seen);
    // The "length" member carries the declared count. The call passes one argument for three, so
    // the hook must see that number followed by two undefined values.
    f->AddInt("length", 3, 0);
    RValue one = Real(1), result = Undefined();
    EXPECT_EQ(ScriptFunction_Invoke(nullptr, nullptr, &result, f, 1, &one), 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{RV_NUMBER, RV_UNDEFINED, RV_UNDEFINED}));
}

TEST_F(ObjectProperties, ValuesDenoteObjectsThroughTheWorld)
{
    static CScriptObject* instance;
    // Assigned apart from the declaration, because a static initializer runs only once and a
    // repeated test would keep a freed object.
    instance = NewStruct();
    // The reference carries the id 100001 in its low 32 bits below another number, and the hook
    // must be given the id alone.
    RValue id = Real(100001), ref = {{.i64 = (int64_t{0x4000001} << 32) | 100001}, 0, RV_REF}, text = Undefined();
    EXPECT_EQ(RValue_ToObject(&id), nullptr) << "no world: nothing";
    Object_Hooks().findInstance = [](int32_t target) { return target == 100001 ? instance : nullptr; };
    EXPECT_EQ(RValue_ToObject(&id), instance);
    EXPECT_EQ(RValue_ToObject(&ref), instance);
    EXPECT_EQ(RValue_ToObject(&text), nullptr);
    // 1e300 does not fit the int32_t that the hook takes, and C++ leaves such a conversion
    // undefined. The answer must be null.
    RValue huge = Real(1e300);
    EXPECT_EQ(RValue_ToObject(&huge), nullptr);
}

}  // namespace

}  // namespace object_properties_test
