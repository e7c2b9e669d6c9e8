/*
 * Runs the script engine's built-in functions by name and checks what they return, build or throw.
 * The fixture collects the handlers into a name table and installs hooks that stand in for the
 * interpreter, so a throw ends up as a record in a fake that the tests inspect. A test that
 * expects a catch must first push a try record with the hook intrinsic; with no record left, the
 * exception surfaces as a native C++ one. The pending exception is global state, so it is cleared
 * after each test.
 */
#include "ObjectTestSupport.h"

#include "core/MemoryManager.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "core/TextBuffer.h"

#include <map>
#include <string>
#include <vector>

namespace object_intrinsics_test {

namespace {

// The interpreter's side of try blocks, reduced to a stack of records: a
// dispatch resumes at the innermost catch target and notes what it caught.
struct FakeInterpreter {
    // A target of -1 means the try block has no such part.
    struct Record {
        int32_t catchTarget;
        int32_t finallyTarget;
    };
    std::vector<Record> records;
    // Targets in the order they were dispatched to, so a test can follow an exception from the
    // inner block to the outer one.
    std::vector<int32_t> resumedAt;
    // Holds its own copy of the last dispatched exception, which stays readable after the catch is
    // finished; TearDown frees it.
    RValue caught = {{0.0}, 0, RV_UNDEFINED};
    int finishedCatches = 0;
};
// The hook lambdas capture nothing, so they reach the running test's fake through this pointer.
// SetUp must set it before any hook runs.
FakeInterpreter* g_fake = nullptr;

class ObjectIntrinsics : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        // Instead of registering with the engine, each name and handler pair goes into the table;
        // the argument count is ignored.
        InitIntrinsicFunctions([](const char* name, TRoutine handler, int32_t) { Table()[name] = handler; });
        g_fake = &m_fake;
        ObjectHooks& h = Object_Hooks();
        h.openTry = [](int32_t c, int32_t f) { g_fake->records.push_back({c, f}); };
        h.closeTry = [] { g_fake->records.pop_back(); };
        h.unwindToHandler = [] {
            // False tells the caller that nobody handles the exception, which then leaves as a
            // native one.
            if (g_fake->records.empty()) return false;
            // Copied out before the pop, since a reference to the last element would dangle after
            // it. Popping before the resume also means that a throw from within the catch goes to
            // the next outer record.
            const FakeInterpreter::Record r = g_fake->records.back();
            g_fake->records.pop_back();
            // A catch takes precedence over a finally: the record (200, 300) resumes at 200, and
            // (-1, 20) at 20.
            g_fake->resumedAt.push_back(r.catchTarget != -1 ? r.catchTarget : r.finallyTarget);
            RValue_Copy(&g_fake->caught, &g_PendingException);
            return true;
        };
        h.finishCatch = [] { ++g_fake->finishedCatches; };
    }
    void TearDown() override
    {
        // Releases the values before the base class tears down, and resets the globals so that no
        // pending exception carries over into the next test.
        RValue_Free(&m_fake.caught);
        RValue_Free(&g_PendingException);
        RValue_SetUndefined(&g_PendingException);
        g_ExceptionPending = false;
        g_fake = nullptr;
        ObjectTest::TearDown();
    }

    // A static local, so the captureless lambda in SetUp can fill it and the static Call can read
    // it.
    static std::map<std::string, TRoutine>& Table()
    {
        static std::map<std::string, TRoutine> table;
        return table;
    }
    // Calls an intrinsic by name; the result is the caller's to release.
    static RValue Call(const char* name, std::vector<RValue> args = {}, CScriptObject* self = nullptr)
    {
        RValue result = Undefined();
        // at() throws for a name that was never registered, so a misspelt intrinsic fails the test
        // instead of adding an empty entry.
        Table().at(name)(result, ObjectAsInstance(self), nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    static std::string Print(const RValue* v)
    {
        TextBuffer text;
        text.AppendValue(v);
        return text.data ? text.data : "";
    }

    // The framework builds a new fixture object for each test, so every test starts with no
    // records.
    FakeInterpreter m_fake;
};

TEST_F(ObjectIntrinsics, TypeOfEachKind)
{
    CScriptMethod* f = Function_MakeNative([](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, 0);
    RValue s = Str("s");
    // The less obvious answers: int64 and reference values count as numbers, unset as undefined,
    // null as an object, and a kind without a name of its own gives a bracketed placeholder.
    const struct {
        RValue value;
        const char* name;
    } cases[] = {
        {Real(1), "number"},
        {{{.i64 = 5}, 0, RV_INT64}, "number"},
        {{{.i64 = 5}, 0, RV_REF}, "number"},
        {s, "string"},
        {Undefined(), "undefined"},
        {{{0.0}, 0, RV_UNSET}, "undefined"},
        {Obj(f), "function"},
        {Obj(NewStruct()), "object"},
        {{{0.0}, 0, RV_NULL}, "object"},
        {{{1.0}, 0, RV_BOOL}, "boolean"},
        {{{0.0}, 0, RV_VEC3}, "[[unknown]]"},
    };
    for (const auto& c : cases) {
        RValue r = Call("@@typeof@@", {c.value});
        EXPECT_EQ(Text(&r), c.name);
        RValue_Free(&r);
    }
    RValue_Free(&s);
}

TEST_F(ObjectIntrinsics, NewRunsTheConstructorOnAFreshObject)
{
    // Static so that the captureless constructor can report what it saw; the flag has to be read
    // during the call because it is restored afterwards.
    static bool constructing;
    CScriptMethod* ctor = Function_MakeNative([](RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
        constructing = g_ObjectConstructing;
        InstanceAsObject(self)->AddReal("x", argc > 0 ? args[0].real : -1);
    }, 1);
    CScriptObject* prototype = NewStruct();
    ctor->m_constructionPrototype = prototype;
    // The flag is what makes a function acceptable to new; clearing it further down makes the same
    // call throw.
    ctor->m_flags |= OBJ_CONSTRUCTOR;

    // The first argument is the constructor and the rest are passed on to it, so it sees one
    // argument, 4, and stores that as x. Without arguments x would be -1.
    RValue made = Call("@@NewVXLObject@@", {Obj(ctor), Real(4)});
    ASSERT_EQ(RValue_GetKind(&made), RV_OBJECT);
    EXPECT_EQ(made.obj->FindVariableByName("x")->real, 4);
    EXPECT_EQ(made.obj->m_prototype, prototype);
    EXPECT_TRUE(constructing);
    EXPECT_FALSE(g_ObjectConstructing) << "restored after the call";

    ctor->m_flags &= ~OBJ_CONSTRUCTOR;
    EXPECT_THROW(Call("@@NewVXLObject@@", {Obj(ctor)}), ZAVOZIrorezedu);
    EXPECT_THROW(Call("@@NewVXLObject@@", {Real(3)}), ZAVOZIrorezedu) << "not a function";

    // A missing constructor is a ReferenceError a script can catch.
    Call("@@try_hook@@", {Real(40), Real(-1)});
    // An unset value stands for the missing constructor. Unlike the two calls above, this one is
    // dispatched to the hooked catch at 40 instead of leaving as a C++ exception.
    Call("@@NewVXLObject@@", {{{0.0}, 0, RV_UNSET}});
    ASSERT_EQ(m_fake.resumedAt, std::vector<int32_t>{40});
    ASSERT_EQ(RValue_GetKind(&m_fake.caught), RV_OBJECT);
    CScriptObject* error = m_fake.caught.obj;
    EXPECT_STREQ(error->m_className, "Error");
    EXPECT_EQ(Text(error->FindVariableByName("name")), "ReferenceError");
    EXPECT_EQ(Text(error->FindVariableByName("message")), "Trying to find a constructor which does not exist");
    EXPECT_TRUE(error->HasVariable("callstack"));
}

TEST_F(ObjectIntrinsics, InstanceOfFollowsThePrototypeChain)
{
    CScriptMethod* f = Function_MakeNative([](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, 0);
    EXPECT_THROW(Call("@@instanceof@@", {Obj(f), Obj(NewStruct())}), ZAVOZIrorezedu) << "no prototype object";

    CScriptObject* marker = NewStruct();
    const RValue markerValue = Obj(marker);
    // instanceof takes the function's prototype object from slot 0; until this line the slot is
    // empty, which is why the first call throws.
    f->AddRValueAt(0, &markerValue);
    CScriptObject* middle = NewStruct();
    middle->SetPrototype(marker);
    CScriptObject* instance = NewStruct();
    // The chain is instance, middle, marker, so the answer is found only by walking past the
    // direct prototype.
    instance->SetPrototype(middle);
    // A left-hand side that is not an object simply answers false, while a right-hand side that is
    // not a function throws.
    const struct {
        RValue lhs;
        double answer;
    } cases[] = {{Obj(instance), 1}, {Obj(NewStruct()), 0}, {Real(5), 0}};
    for (const auto& c : cases) {
        RValue r = Call("@@instanceof@@", {Obj(f), c.lhs});
        EXPECT_EQ(RValue_GetKind(&r), RV_BOOL);
        EXPECT_EQ(r.real, c.answer);
    }
    EXPECT_THROW(Call("@@instanceof@@", {Real(1), Obj(instance)}), ZAVOZIrorezedu);
}

TEST_F(ObjectIntrinsics, ThrownStructReachesTheCatchIntactAndRethrowReachesTheOuter)
{
    CScriptObject* thrown = NewStruct();
    thrown->AddString("why", "because");
    RValue value = Obj(thrown);

    Call("@@try_hook@@", {Real(100), Real(-1)});  // outer
    // Records nest, so the one pushed last is used first: the throw resumes at 200 and leaves the
    // outer record in place.
    Call("@@try_hook@@", {Real(200), Real(300)});  // inner
    Call("@@throw@@", {value});
    ASSERT_EQ(m_fake.resumedAt, std::vector<int32_t>{200});
    // The exception stays pending while the catch body runs; finishing the catch clears it.
    EXPECT_TRUE(g_ExceptionPending);
    EXPECT_EQ(m_fake.caught.obj, thrown);
    EXPECT_EQ(Text(m_fake.caught.obj->FindVariableByName("why")), "because");
    Call("@@finish_catch@@");
    EXPECT_FALSE(g_ExceptionPending);
    EXPECT_EQ(m_fake.finishedCatches, 1);

    // Thrown again from inside the catch: the outer try takes it.
    Call("@@throw@@", {m_fake.caught});
    // The inner record was used up by the first dispatch, so the second throw finds the outer one
    // at 100.
    EXPECT_EQ(m_fake.resumedAt, (std::vector<int32_t>{200, 100}));
    EXPECT_EQ(m_fake.caught.obj, thrown);
    Call("@@finish_catch@@");
    EXPECT_TRUE(m_fake.records.empty());
}

TEST_F(ObjectIntrinsics, FinallyPassesAPendingExceptionOnAndUnhookPops)
{
    Call("@@try_hook@@", {Real(10), Real(-1)});
    Call("@@try_hook@@", {Real(-1), Real(20)});
    Call("@@try_hook@@", {Real(30), Real(-1)});
    // Removes the innermost record, 30, as when a try body ends normally. Left are the catch at 10
    // and, inside it, the finally at 20.
    Call("@@try_unhook@@");
    EXPECT_EQ(m_fake.records.size(), 2u);
    Call("@@throw@@", {Real(5)});
    EXPECT_EQ(m_fake.resumedAt, std::vector<int32_t>{20}) << "a finally block alone takes it";
    // A finally block does not consume the exception. Finishing it while one is pending dispatches
    // again, here to the catch at 10, and returns the exception value.
    RValue pending = Call("@@finish_finally@@");
    EXPECT_EQ(pending.real, 5);
    EXPECT_EQ(m_fake.resumedAt, (std::vector<int32_t>{20, 10})) << "still pending: on to the catch";
    Call("@@finish_catch@@");
    RValue after = Call("@@finish_finally@@");
    EXPECT_EQ(after.real, 5) << "the last exception value";
    EXPECT_EQ(m_fake.resumedAt.size(), 2u) << "nothing pending: no dispatch";
}

TEST_F(ObjectIntrinsics, UncaughtExceptionsAreReported)
{
    // A runtime error struct goes on as the native exception, intact.
    RValue error = Undefined();
    char* entries[1] = {MemoryManager::StrDup("frame")};
    Exception_Create(&error, nullptr, nullptr, "boom", "long boom", "vxl_Script_s", 3, entries, 1);
    try {
        // No try record is hooked, so there is nothing to unwind to. Comparing object pointers
        // below proves that the error struct is passed on rather than wrapped in a new one.
        Call("@@throw@@", {error});
        FAIL() << "not thrown";
    } catch (const ZAVOZIrorezedu& e) {
        EXPECT_EQ(e.m_value.obj, error.obj);
    }
    EXPECT_FALSE(g_ExceptionPending);

    try {
        // A plain value has no error struct of its own, so it arrives wrapped in one whose message
        // starts with the value's text. Just that beginning is compared.
        Call("@@throw@@", {Real(5)});
        FAIL() << "not raised";
    } catch (const ZAVOZIrorezedu& e) {
        RValue* message = e.m_value.obj->FindVariableByName("message");
        EXPECT_EQ(Text(message).rfind("Unable to find a handler for exception 5\n", 0), 0u) << Text(message);
    }
    RValue_Free(&error);
}

TEST_F(ObjectIntrinsics, RuntimeExceptionHasFiveMembersAndPrints)
{
    RValue error = Undefined();
    char* entries[2] = {MemoryManager::StrDup("a"), MemoryManager::StrDup("b")};
    Exception_Create(&error, nullptr, nullptr, "boom", "long boom", "vxl_Script_s", 3, entries, 2);
    for (const char* name : {"message", "longMessage", "script", "line", "stacktrace"})
        EXPECT_TRUE(error.obj->HasVariable(name)) << name;
    const std::string text = Print(&error);
    EXPECT_EQ(text.rfind("{ ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), " }") << text;
    // Each part is searched for on its own, so the order of the members is left open. Strings
    // appear bare as members but quoted inside an array.
    for (const char* part : {"message : boom", "longMessage : long boom", "script : vxl_Script_s", "line : 3",
                             "stacktrace : [ \"a\",\"b\" ]"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    RValue_Free(&error);
}

TEST_F(ObjectIntrinsics, LiteralsMakeStructsArraysAndAccessors)
{
    RValue name = Str("a");
    // The arguments are taken in pairs, a name followed by its value.
    RValue made = Call("@@NewObject@@", {name, Real(1)});
    RValue* a = made.obj->FindVariableByName("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->real, 1);
    EXPECT_EQ(a->flags, 7u);
    EXPECT_STREQ(made.obj->m_className, "Object");

    RValue array = Call("@@NewVXLArray@@", {Real(1), name, Real(3)});
    EXPECT_EQ(Print(&array), "[ 1,\"a\",3 ]");
    EXPECT_EQ(array.arr->owner, 0) << "left unowned";
    RValue_Free(&array);

    CScriptMethod* getter = Function_MakeNative([](RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
        RValue_SetReal(&r, 11);
    }, 0);
    // The getter is the second argument. Leaving the first undefined gives a property that can be
    // read but not written, as the last two checks show.
    RValue pair = Call("@@NewProperty@@", {Undefined(), Obj(getter)});
    made.obj->AddRValue("p", &pair, 7);
    RValue read = Undefined();
    // Reading through the property function runs the getter, which yields 11 rather than the
    // stored accessor pair.
    Object_GetProperty(made.obj, &read, "p");
    EXPECT_EQ(read.real, 11);
    EXPECT_FALSE(Object_CanPut(made.obj, "p")) << "no setter given";
    RValue_Free(&name);
}

TEST_F(ObjectIntrinsics, StaticsGoToTheInterpreterByScriptId)
{
    static std::vector<int32_t> ids;
    static CScriptObject* statics;
    // The statics outlive the test body, so they are reset in case the test is repeated in the
    // same process.
    ids.clear();
    statics = nullptr;
    Call("@@CopyStatic@@", {Real(3)});  // nothing installed: nothing happens
    Object_Hooks().copyStatic = [](int32_t id) { ids.push_back(id); };
    Object_Hooks().setStatic = [](CScriptObject* self) { statics = self; };
    Call("@@CopyStatic@@", {Real(3)});
    Call("@@CopyStatic@@", {Real(100003)});
    // Script 3 may be given as a bare index or as an id offset by 100000; both reach the hook as
    // 100003.
    EXPECT_EQ(ids, (std::vector<int32_t>{100003, 100003}));
    CScriptObject* self = NewStruct();
    Call("@@SetStatic@@", {}, self);
    EXPECT_EQ(statics, self);
}

TEST_F(ObjectIntrinsics, UnhandledHandlerIsSwappedAndRooted)
{
    CScriptMethod* handler = Function_MakeNative([](RValue&, CInstance*, CInstance*, int32_t, RValue*) {}, 1);
    // Each call installs the new handler and returns the one before it: undefined at first, then
    // the handler just set. Passing undefined removes it.
    RValue previous = Call("exception_unhandled_handler", {Obj(handler)});
    EXPECT_EQ(RValue_GetKind(&previous), RV_UNDEFINED);
    previous = Call("exception_unhandled_handler", {Undefined()});
    EXPECT_EQ(previous.obj, handler);
    RValue_Free(&previous);
    RValue s = Str("x");
    EXPECT_THROW(Call("exception_unhandled_handler", {s}), ZAVOZIrorezedu);
    // A number is looked up as a function index, so it fails when no such function exists; a
    // string is refused as well.
    EXPECT_THROW(Call("exception_unhandled_handler", {Real(7)}), ZAVOZIrorezedu) << "no function 7";
    RValue_Free(&s);
}

}  // namespace

}  // namespace object_intrinsics_test
