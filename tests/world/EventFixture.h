// The world fixture with events: event code assembled by the harness, a
// recorder that event code speaks through, the running room and the event
// built-ins and variables installed.
#pragma once

#include "WorldFixture.h"

#include "core/Error.h"
#include "vm/RefKind.h"
#include "world/EventBuiltins.h"
#include "world/Events.h"
#include "world/GameControl.h"

#include <string>

namespace event_test {

inline std::string g_said;

// t_say(value): appends the value as shown, space-separated.
inline void Say(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    std::string shown = argc > 0 ? ShowValue(args[0]) : "?";
    if (argc > 0 && RValue_GetKind(&args[0]) == RV_REF) {
        const auto kind = static_cast<int32_t>(args[0].i64 >> 32);
        shown = std::string(kind == REFKIND_OBJECT ? "object " : kind == REFKIND_INSTANCE ? "instance " : "ref ") +
                std::to_string(static_cast<int32_t>(args[0].i64));
    }
    if (shown.rfind("string ", 0) == 0) shown = shown.substr(7);
    g_said += (g_said.empty() ? "" : " ") + shown;
    result = Real(0);
}

inline std::string SayText(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i t_say {argc=1}\npopz.v\n";
}
inline std::string SayVariable(const std::string& name, const char* scope = "builtin")
{
    return "push.v $" + name + "$ {" + scope + "}\ncall.i t_say {argc=1}\npopz.v\n";
}
// Calls a built-in with integer arguments and drops its result.
inline std::string CallWith(const std::string& name, std::initializer_list<int> args)
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it)
        text += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npopz.v\n";
}

class EventTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        InitIntrinsicFunctions([](const char* name, TRoutine handler, int32_t argc) { Function_Add(name, handler, argc); });
        Function_Add("t_say", Say, 1);
        World_RegisterEventFunctions();
        World_InstallVariables();
        g_said.clear();
        g_NewRoom = ROOM_CHANGE_NONE;
        g_EventState = EventState();
        Room_Running();
    }
    void TearDown() override
    {
        g_NewRoom = ROOM_CHANGE_NONE;
        g_ErrorState.suppressed = false;
        g_ErrorState.happened = false;
        RValue_Free(&g_PendingException);
        RValue_SetUndefined(&g_PendingException);
        g_ExceptionPending = false;
        WorldTest::TearDown();
    }

    // Gives the object type an event running the text.
    void On(int32_t object, int32_t kind, int32_t number, const std::string& text)
    {
        CCodeObject* code = harness->Compile("ev" + std::to_string(m_codes++), text);
        ASSERT_NE(code, nullptr) << harness->Error();
        objects[object].AddEvent(kind, number, code);
    }
    // Rebuilds the inherited tables of the fixture's types.
    void Inherit()
    {
        for (CObjectType& o : objects) o.InheritEvents();
    }
    std::string Said()
    {
        std::string s = g_said;
        g_said.clear();
        return s;
    }

private:
    int32_t m_codes = 0;
};

}  // namespace event_test
