// Calls built-ins of a game running in process from the test's frame
// callbacks, and assembly snippets for the games' own code.
#pragma once

#include "core/RValue.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace input_test {

// An argument: a number, or a text when `text` is set.
struct Arg {
    double number = 0;
    const char* text = nullptr;
    Arg(double n) : number(n) {}
    Arg(int n) : number(n) {}
    Arg(const char* t) : text(t) {}
};

// Calls a built-in of the running game; numbers come back as numbers,
// texts in *text.
inline double Call(const char* name, std::vector<Arg> args, std::string* text = nullptr)
{
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].text) {
            RValue_SetString(&values[i], args[i].text);
        } else {
            values[i].kind = RV_NUMBER;
            values[i].real = args[i].number;
        }
    }
    RValue result{};
    result.kind = RV_UNDEFINED;
    Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
    double number = result.kind == RV_NUMBER || result.kind == RV_BOOL ? result.real : 0.0;
    if (text && result.kind == RV_STRING) *text = result.str && result.str->text ? result.str->text : "";
    RValue_Free(&result);
    for (RValue& v : values) RValue_Free(&v);
    return number;
}

inline std::string Text(const char* name, std::vector<Arg> args)
{
    std::string text;
    Call(name, std::move(args), &text);
    return text;
}

inline std::string Push(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
inline std::string Print(const std::string& push) { return push + "call.i show_debug_message {argc=1}\npopz.v\n"; }
}  // namespace input_test
