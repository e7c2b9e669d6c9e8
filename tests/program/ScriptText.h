// Assembly text for the scripts of test games: numbers, texts, instance
// variables, calls, printed lines, conditions and caught exceptions.
#pragma once

#include "program/RunProgram.h"

#include <sstream>
#include <string>
#include <vector>

namespace program_test {

// --- Script text --------------------------------------------------------------------------------

inline std::string N(double v)
{
    std::ostringstream s;
    s.precision(17);
    s << v;
    return "push.d " + s.str() + "\nconv.d.v\n";
}
inline std::string S(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
// Appended in place: GCC 12 warns wrongly (-Warray-bounds) about a short
// string moved out of a chain of operator+.
inline std::string Var(const std::string& name) { return std::string("push.v $").append(name).append("$ {self}\n"); }
inline std::string SetVar(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {self}\n"; }
inline std::string Call(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
inline std::string Do(const std::string& value) { return value + "popz.v\n"; }
inline std::string Add(const std::string& a, const std::string& b) { return a + b + "add.v.v\n"; }
inline std::string Str(const std::string& value) { return Call("string", {value}); }
// Prints "tag v1 v2 ...".
inline std::string Say(const std::string& tag, const std::vector<std::string>& values = {})
{
    std::string line = S(tag);
    for (const std::string& v : values) line = Add(Add(line, S(" ")), Str(v));
    return Do(Call("show_debug_message", {line}));
}
inline std::string Loaded(const char* key)
{
    return Call("ds_map_find_value", {"push.v $async_load$ {builtin}\n", S(key)});
}

// Code for a header older than version 15, whose operations have no popz:
// dropped values go to a spare variable instead.
inline std::string WithoutPopz(std::string text)
{
    const std::string popz = "popz.v\n", spare = "pop.v.v $spare$ {self}\n";
    for (size_t at = text.find(popz); at != std::string::npos; at = text.find(popz, at + spare.size()))
        text.replace(at, popz.size(), spare);
    return text;
}

inline int g_label = 0;
inline std::string Label() { return "l" + std::to_string(++g_label); }

inline std::string If(const std::string& a, const std::string& b, const std::string& then, const char* op = "eq")
{
    const std::string skip = Label();
    return a + b + "set.v.v {" + op + "}\nbf " + skip + "\n" + then + skip + ": " + SetVar("z", N(0));
}
inline std::string When(const char* name, double v, const std::string& then) { return If(Var(name), N(v), then); }
// Runs body; an exception it raises is printed with the tag.
inline std::string Try(const std::string& body, const std::string& tag)
{
    const std::string caught = Label(), after = Label();
    return "push.i.e -1\nconv.i.v\npush.i " + caught + "\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" + body +
           "call.i @@try_unhook@@ {argc=0}\npopz.v\nb " + after + "\n" + caught +
           ": call.i @@try_unhook@@ {argc=0}\npopz.v\ncall.i @@finish_catch@@ {argc=0}\npopz.v\n" +
           SetVar("e", "") + Say(tag, {Var("e")}) + after + ": " + SetVar("z", N(0));
}

}  // namespace program_test
