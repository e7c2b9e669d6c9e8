// The debug overlay's call queue, emptied by the frame's asynchronous step:
// each queued callable runs once with the global object as self and other
// and the argument 0; what the calls queue waits for the next step.
#include "EventFixture.h"

#include "core/GarbageCollector.h"
#include "core/ScriptMethod.h"
#include "world/AsyncDispatch.h"
#include "world/OverlayCalls.h"

namespace event_test {
namespace overlay_calls_test {
namespace {

std::vector<std::string> g_calls;
RValue g_requeue;

// t_probe(x): notes whether self and other are the global object and the
// argument; queues g_requeue once when it is set.
void Probe(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    const CInstance* global = ObjectAsInstance(Object_GetGlobal());
    g_calls.push_back(std::string(self == global && other == global ? "global" : "other") + " " +
                      (argc == 1 ? ShowValue(args[0]) : "argc " + std::to_string(argc)));
    if (RValue_GetKind(&g_requeue) != RV_UNDEFINED) {
        ValueList_Append(g_requeue);
        RValue_SetUndefined(&g_requeue);
    }
    result = Real(0);
}

class OverlayCalls : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        GC_CreateRootHolder();
        Function_Add("t_probe", Probe, 1);
        ASSERT_TRUE(Function_Find("t_probe", &probe));
        g_calls.clear();
        RValue_SetUndefined(&g_requeue);
    }
    void TearDown() override
    {
        ValueList_Clear();
        EventTest::TearDown();
    }
    int32_t probe = -1;
};

TEST_F(OverlayCalls, EachCallRunsOnceAsTheGlobalObjectAndWhatItQueuesWaits)
{
    auto* method = new CScriptMethod();
    method->m_builtin = Probe;
    ValueList_Append(Real(probe));
    RValue methodValue{};
    RValue_SetObject(&methodValue, method);
    ValueList_Append(methodValue);
    EXPECT_TRUE(GC_IsRoot(method)) << "a queued method stays alive";
    g_requeue = Real(probe);

    Async_DispatchAll();
    EXPECT_EQ((std::vector<std::string>{"global real 0", "global real 0"}), g_calls);
    EXPECT_FALSE(GC_IsRoot(method));
    EXPECT_FALSE(ValueList_Empty());  // the call queued during the step
    g_calls.clear();
    Async_DispatchAll();
    EXPECT_EQ((std::vector<std::string>{"global real 0"}), g_calls);
    EXPECT_TRUE(ValueList_Empty());
    Async_DispatchAll();
    EXPECT_EQ(1u, g_calls.size());
}

}  // namespace
}  // namespace overlay_calls_test
}  // namespace event_test
