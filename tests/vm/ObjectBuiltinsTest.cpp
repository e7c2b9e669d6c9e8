// The struct, variable, method, type and weak-reference built-ins, called
// by name from a fresh function table over real objects and a collector.
#include "RaiseCapture.h"
#include "Values.h"

#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "core/VariableNames.h"
#include "core/WeakRef.h"
#include "vm/FunctionTable.h"
#include "vm/ObjectBuiltins.h"
#include "vm/RefKind.h"
#include "vm/ScriptEntry.h"
#include "vm/VMHooks.h"
#include "vm/ValueMakers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace object_builtins_test {

namespace {

// The script table seen through the scriptEntry hook. The tests reach entry 1 with the script id
// 100001.
CScriptEntry g_scripts[2];
std::string g_seen;  // the arguments the recording built-in saw, as "a,b"
KeptValues g_kept;   // argument texts and read members, released in TearDown

// Runs a built-in without a self or other instance. The result starts as undefined, so a built-in
// that writes nothing reads as undefined. It is returned unreleased; Invoke, Shown and Get each
// release or keep it for their callers.
RValue Call(const char* name, std::vector<RValue> args = {})
{
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result = Undefined();
    Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}

// For calls made for their effect only: the result is released at once.
void Invoke(const char* name, std::vector<RValue> args = {})
{
    RValue result = Call(name, std::move(args));
    RValue_Free(&result);
}

// The string stays owned by g_kept, so a text can be written straight into an argument list and
// needs no release there.
RValue Text(const char* text)
{
    RValue v = Undefined();
    RValue_InitString(&v, text);
    return g_kept.Keep(v);
}

// Any index outside the two entries answers null, the sign for no such script.
CScriptEntry* ScriptEntry(int32_t index) { return index >= 0 && index < 2 ? &g_scripts[index] : nullptr; }

// Appends to g_seen without clearing it, so a test that records twice has to clear it in between.
// Returns the number of arguments.
void Record(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    for (int32_t i = 0; i < argc; ++i) g_seen += (g_seen.empty() ? "" : ",") + ShowValue(args[i]);
    result = Real(argc);
}

// Builds the collector, variable tables, function table and hooks anew for each test. All of them
// are global, so whatever SetUp fills, TearDown has to empty again.
class ObjectBuiltins : public testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_SetMultithreaded(false);
        GC_Enable(true);
        GC_CreateRootHolder();
        VARI_InitTables(0, 0);
        Function_Shutdown();
        // Has to be the first function added after the shutdown: Recorder binds index 0, and a
        // later test expects that index back from method_get_index.
        Function_Add("t_record", Record, -1);  // index 0
        StructBuiltins_Register();
        MethodBuiltins_Register();
        // instanceof reports a script's name without the vxl_Script_ prefix, which is why the row
        // for foo expects "Foo".
        g_scripts[0].m_name = "vxl_Script_Foo";
        g_scripts[1].m_name = "vxl_Script_Bar";
        VM_Hooks().scriptEntry = ScriptEntry;
        g_seen.clear();
    }
    void TearDown() override
    {
        // Kept values are released and the statics pointers cleared before the full collection.
        // The script entries outlive the test and would otherwise point to collected objects.
        g_kept.FreeAll();
        for (CScriptEntry& e : g_scripts) e.m_statics = nullptr;
        VM_Hooks().scriptEntry = nullptr;
        Object_Hooks().copyAllDeep = nullptr;
        Function_Shutdown();
        Object_ForgetSharedObjects();
        GC_ClearGlobalObjects();
        GC_CollectAll();
        VARI_FreeTables();
    }

    // Gives the result as text and releases it. An object is shown by a fixed word, which tells
    // only whether its pointer is null.
    static std::string Shown(const char* name, std::vector<RValue> args = {})
    {
        RValue r = Call(name, std::move(args));
        std::string text = ShowValue(r);
        if (RValue_GetKind(&r) == RV_OBJECT) text = r.obj ? "object" : "object null";
        RValue_Free(&r);
        return text;
    }
    // The struct is not rooted. It is left to the collector, and the weak reference test depends
    // on a collection taking it.
    static RValue Struct()
    {
        CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        Struct_Init(o);
        RValue v;
        RValue_SetObject(&v, o);
        return v;
    }
    // Goes through struct_set itself, so members are made the way a script makes them.
    static void Set(const RValue& s, const char* name, RValue value)
    {
        Invoke("struct_set", {s, Text(name), value});
    }
    // The value read is kept until TearDown, so a test can go on using its pointers after the
    // call.
    static RValue Get(const RValue& s, const char* name)
    {
        return g_kept.Keep(Call("struct_get", {s, Text(name)}));
    }
    // Starts from an array of length 0 and pushes, so the length equals the number of items given.
    static RValue ArrayOf(std::vector<RValue> items)
    {
        RValue a = Undefined();
        Array_CreateReals(&a, 0);
        for (RValue& v : items) a.arr->Push(&v);
        return a;
    }
    // A method value of t_record, bound to self when given.
    static RValue Recorder(const RValue& self = Undefined()) { return Call("method", {self, Real(0)}); }
};

TEST_F(ObjectBuiltins, EdgeCasesAnswerOrRaiseAsScriptsExpect)
{
    RValue s = Struct(), child = Struct(), empty = Struct();
    Set(s, "shared", Real(7));
    // With s as its prototype, child finds "shared" without having a member of that name. Removing
    // it through child must therefore leave it in s.
    child.obj->SetPrototype(s.obj);
    RValue prototype;
    RValue_SetObject(&prototype, Struct_GetPrototype());
    RValue live = Call("weak_ref_create", {s});
    RValue three = ArrayOf({Real(1), Real(2), Real(3)});
    RValue foo = Struct(), fooStatics = Struct();
    fooStatics.obj->m_className = "vxl_Script_Foo";  // as constructors name the statics they chain to
    foo.obj->SetPrototype(fooStatics.obj);
    // The method_call rows use the array [1, 2, 3]. Offset -1 counts from the end and means index
    // 2; count -2 walks backwards, so 3 and then 2 are passed. From offset 3 the same count covers
    // indices 3 and 2, of which only 2 exists, so only the value 3 arrives. The first of these
    // rows needs g_seen still empty from SetUp; the others clear it themselves.
    struct Row {
        const char* what;
        std::function<std::string()> run;
        const char* expected;
    } const answers[] = {
        {"struct_get reads a prototype's member", [&] { return Shown("struct_get", {child, Text("shared")}); }, "real 7"},
        {"struct_remove leaves a prototype's member",
         [&] { Invoke("struct_remove", {child, Text("shared")}); return Shown("struct_get", {s, Text("shared")}); },
         "real 7"},
        {"variable_get_hash of @@Dispose@@", [&] { return Shown("variable_get_hash", {Text("@@Dispose@@")}); }, "real -1"},
        {"variable_get_hash makes an id",
         [&] {
             // The built-in runs before Variable_GetId, with a name used nowhere else here; equal
             // numbers show that both use one id for it.
             const std::string hash = Shown("variable_get_hash", {Text("brand_new")});
             return hash == "real " + std::to_string(Variable_GetId("brand_new")) ? "made" : "not made";
         },
         "made"},
        {"names count of no object", [&] { return Shown("variable_struct_names_count", {Real(12345)}); }, "real -1"},
        {"names count of an empty struct", [&] { return Shown("variable_struct_names_count", {empty}); }, "real 0"},
        {"typeof an instance id", [&] { return Shown("typeof", {Real(100001)}); }, "string number"},
        {"typeof a method", [&] { return Shown("typeof", {Recorder()}); }, "string method"},
        {"typeof a struct", [&] { return Shown("typeof", {s}); }, "string struct"},
        {"instanceof a literal", [&] { return Shown("instanceof", {s}); }, "string struct"},
        {"instanceof a constructed struct", [&] { return Shown("instanceof", {foo}); }, "string Foo"},
        {"any alive with a number in the range", [&] { return Shown("weak_ref_any_alive", {ArrayOf({Real(5), live})}); },
         "undefined"},
        {"any alive over a huge count reads only the array",
         [&] { return Shown("weak_ref_any_alive", {ArrayOf({live, live}), Real(1), Real(2147483647.0)}); }, "bool 1"},
        {"method_call offset -1 count -2",
         [&] { Invoke("method_call", {Recorder(), three, Real(-1), Real(-2)}); return g_seen; },
         "real 3,real 2"},
        {"method_call backwards from past the end",
         [&] { g_seen.clear(); Invoke("method_call", {Recorder(), three, Real(3), Real(-2)}); return g_seen; },
         "real 3"},
        {"method_call from before the start",
         [&] { g_seen.clear(); Invoke("method_call", {Recorder(), three, Real(-10), Real(2)}); return g_seen; },
         ""},
        {"gc target frame time below 0",
         [&] { Invoke("gc_target_frame_time", {Real(-5)}); return Shown("gc_get_target_frame_time", {Real(0)}); },
         "int64 0"},
        {"gc_is_enabled is a number", [&] { return Shown("gc_is_enabled"); }, "real 1"},
    };
    // Rows run in table order on shared objects, so a new row must not change what a later one
    // reads.
    for (const Row& r : answers) EXPECT_EQ(r.run(), r.expected) << r.what;

    // Every call here has to raise. The static_set row would make s its own static parent, a chain
    // without an end. In the last row 100123 is given as the self to bind, and no instance has
    // that id.
    const std::vector<std::pair<std::function<void()>, const char*>> raises = {
        {[&] { Call("static_set", {s, s}); }, "static_set :: infinite loop detected, unable to set"},
        {[&] { Call("variable_clone", {prototype}); }, "variable_clone(): Unable to clone a static structure"},
        {[&] { Call("variable_clone", {Kind(RV_UNSET)}); }, "variable_clone :: argument is unset"},
        {[&] { Call("struct_foreach", {Real(1), Recorder()}); }, "struct_foreach :: argument 0 should be of type struct"},
        {[&] { Call("typeof", {Kind(RV_UNSET)}); }, "typeof : argument is unset"},
        {[&] { Call("method_call", {Recorder(), Real(5)}); }, "method_call : argument 1 must be an array"},
        {[&] { Call("method_call", {}); }, "method_call : wrong number of arguments"},
        {[&] { Call("instanceof", {s, s}); }, "too many arguments to instanceof"},
        {[&] { Call("weak_ref_create", {s, s}); }, "incorrect number of arguments to weak_ref_create"},
        {[&] { Call("weak_ref_create", {Real(-4)}); }, "invalid argument passed to weak_ref_create"},
        {[&] { Call("struct_set", {s, Text("@@x"), Real(1)}); }, "illegal to use internal names (names that start with @@)"},
        {[&] { Call("struct_set", {s, Text(""), Real(1)}); }, "variable_struct_set: illegal to use empty names"},
        {[&] { Call("method", {Real(100123), Real(0)}); }, "Unable to find instance for id 100123"},
    };
    // The message is searched for inside the raised text, so a row may give just a part of it.
    for (const auto& [run, message] : raises) EXPECT_NE(RaisedBy(run).find(message), std::string::npos) << message;
}

TEST_F(ObjectBuiltins, MethodsOfScriptsAreCachedUnboundAndNewWhenBound)
{
    // Without a self there is nothing that differs between two methods of one script, so both
    // calls must return the same object.
    RValue first = Call("method", {Undefined(), Real(100001)});
    RValue again = Call("method", {Undefined(), Real(100001)});
    ASSERT_EQ(RValue_GetKind(&first), uint32_t{RV_OBJECT});
    EXPECT_EQ(first.obj, again.obj);
    auto* method = static_cast<CScriptMethod*>(first.obj);
    EXPECT_STREQ(method->m_className, "method");
    EXPECT_EQ(method->m_prototype, Method_GetPrototype());
    // Objects constructed through the method get the script's statics as prototype, here those of
    // entry 1, which the id 100001 selects.
    EXPECT_EQ(method->m_constructionPrototype, g_scripts[1].m_statics);

    RValue s = Struct();
    // A bound method stores its self, so each call makes a new object; one shared by several
    // callers would tie them all to the same self.
    RValue bound = Call("method", {s, Real(100001)});
    RValue boundAgain = Call("method", {s, Real(100001)});
    EXPECT_NE(bound.obj, boundAgain.obj);
    EXPECT_EQ(static_cast<CScriptMethod*>(bound.obj)->m_boundSelf.obj, s.obj);
    EXPECT_EQ(Call("method_get_self", {bound}).obj, s.obj);

    // The index comes back as a typed handle and not as a plain number. The script keeps its full
    // id 100001 in it, and the built-in t_record, index 0, is given the script kind as well.
    const RValue index = Call("method_get_index", {first});
    EXPECT_EQ(index.kind, uint32_t{RV_REF});
    EXPECT_EQ(index.i64, RefKind_MakeHandle(REFKIND_SCRIPT, 100001));
    EXPECT_EQ(Call("method_get_index", {Recorder()}).i64, RefKind_MakeHandle(REFKIND_SCRIPT, 0));
}

TEST_F(ObjectBuiltins, ASelfContainingStructClonesToACopyHoldingTheCopyWithItsMethodRebound)
{
    RValue s = Struct();
    // The struct now reaches itself directly, through an array and through a bound method. A clone
    // has to remember which copy belongs to which source, or it would never finish.
    Set(s, "me", s);
    Set(s, "list", ArrayOf({s, Real(2)}));
    Set(s, "act", Recorder(s));
    RValue copy = Call("variable_clone", {s});
    ASSERT_EQ(RValue_GetKind(&copy), uint32_t{RV_OBJECT});
    ASSERT_NE(copy.obj, s.obj);
    EXPECT_EQ(Get(copy, "me").obj, copy.obj);
    RValue list = Get(copy, "list");
    // The array is a new one, and its first element leads to the copy instead of back to the
    // source.
    EXPECT_NE(list.arr, Get(s, "list").arr);
    EXPECT_EQ(list.arr->items[0].obj, copy.obj);
    RValue act = Get(copy, "act"), original = Get(s, "act");
    EXPECT_NE(act.obj, original.obj);
    // The cloned method acts on the copy, while the method of the source keeps its own self.
    EXPECT_EQ(static_cast<CScriptMethod*>(act.obj)->m_boundSelf.obj, copy.obj);
    EXPECT_EQ(static_cast<CScriptMethod*>(original.obj)->m_boundSelf.obj, s.obj);

    // Depth 0: the top struct is new, its members are the source's own.
    RValue shallow = Call("variable_clone", {s, Real(0)});
    EXPECT_NE(shallow.obj, s.obj);
    // Both structs hold the very same array, so a write into it through one could be seen through
    // the other.
    EXPECT_EQ(Get(shallow, "list").arr, Get(s, "list").arr);
    EXPECT_EQ(Get(shallow, "me").obj, shallow.obj);  // the source, met again, is its copy
    EXPECT_EQ(static_cast<CScriptMethod*>(original.obj)->m_boundSelf.obj, s.obj);  // the shared method is untouched
}

// A callback that removes the next member and adds enough new ones to make
// the map grow while struct_foreach walks it.
RValue g_walked;
// Counts the callback's runs, including one that returns early.
int32_t g_calls = 0;

// The first argument is the member's name. For "m3" this adds "new3" and removes "m4"; for "m7"
// there is no next member to remove.
void Reshape(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    ++g_calls;
    const std::string name = args[0].str->text;
    // Leaving here also keeps std::stoi from throwing: for "new3" it would be given "ew3".
    if (name[0] != 'm') return;  // a member the walk added: never reached
    const int32_t n = std::stoi(name.substr(1));
    Invoke("struct_set", {g_walked, Text(("new" + std::to_string(n)).c_str()), result});
    Invoke("struct_remove", {g_walked, Text(("m" + std::to_string(n + 1)).c_str())});
}

TEST_F(ObjectBuiltins, StructForeachWalksTheMembersItStartedWithSkippingRemovedOnes)
{
    g_walked = Struct();
    for (int32_t i = 0; i < 8; ++i) Set(g_walked, ("m" + std::to_string(i)).c_str(), Real(i));
    // Added after the built-ins, so its index is not known in advance and is looked up by name.
    Function_Add("t_reshape", Reshape, 2);
    int32_t reshape = -1;
    Function_Find("t_reshape", &reshape);
    g_calls = 0;
    Invoke("struct_foreach", {g_walked, Call("method", {Undefined(), Real(reshape)})});
    // Holds for any walking order: a call removes at most one member, so k calls account for at
    // most 2k of the eight, and k is at least 4. Walking m0, m2, m4, m6 reaches that minimum.
    EXPECT_GE(g_calls, 4);  // every other member of the eight at least
    EXPECT_LE(g_calls, 8);  // never a member added by the walk
}

TEST_F(ObjectBuiltins, AWeakReferenceIsNotAliveOnceItsTargetIsCollected)
{
    RValue target = Struct();
    RValue ref = Call("weak_ref_create", {target});
    // Only the reference is rooted. The target has no root, so the collection takes it and leaves
    // the reference to be asked about.
    GC_AddRoot(ref.obj);
    EXPECT_EQ(ShowValue(Call("weak_ref_alive", {ref})), "bool 1");
    GC_Collect(0);
    EXPECT_EQ(ShowValue(Call("weak_ref_alive", {ref})), "bool 0");
    // An array whose only reference is dead gives false, not undefined as in the row with a plain
    // number.
    EXPECT_EQ(ShowValue(Call("weak_ref_any_alive", {ArrayOf({ref})})), "bool 0");
    // Unrooted again so that the collection in TearDown can take the reference too.
    GC_RemoveRoot(ref.obj);
}

}  // namespace

}  // namespace object_builtins_test
