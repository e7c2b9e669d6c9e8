// Assembler snippets for the games the tests of this folder build: code
// entries, variable writes, shown values, calls, a controller that ends the
// game, and the tagged lines of the output.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace program_test {

inline std::string Code(const std::string& name, const std::string& body) { return "code " + name + "\n" + body + "end\n"; }

inline std::string SetSelf(const std::string& variable, const std::string& value)
{
    return "push.d " + value + "\nconv.d.v\npop.v.v $" + variable + "$ {self}\n";
}

// show_debug_message(tag + " " + string(variable) + ...) for each variable.
inline std::string Show(const std::string& tag, const std::vector<std::string>& variables)
{
    std::string text = "push.s \"" + tag + "\"\nconv.s.v\n";
    for (const std::string& v : variables) {
        text += "push.s \" \"\nconv.s.v\nadd.v.v\n";
        text += "push.v $" + v + "$ {self}\ncall.i string {argc=1}\nadd.v.v\n";
    }
    return text + "call.i show_debug_message {argc=1}\npopz.v\n";
}

inline std::string Call(const std::string& name, const std::vector<std::string>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.d " + *it + "\nconv.d.v\n";
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npopz.v\n";
}

// A step body (counter `f`, set to 0 at creation) that saves the window's
// top-left width x height to `path` in its second step and ends the game.
inline std::string SaveInSecondStep(const std::string& path, int32_t width, int32_t height)
{
    // screen_save_part(name, 0, 0, width, height): the first argument is pushed last.
    const std::string part = "push.d " + std::to_string(height) + "\nconv.d.v\npush.d " + std::to_string(width) +
                             "\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\npush.s \"" + path +
                             "\"\nconv.s.v\ncall.i screen_save_part {argc=5}\npopz.v\n";
    return "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\npush.v $f$ {self}\n"
           "push.d 2\nconv.d.v\nset.v.v {eq}\nbf later\n" +
           part + Call("game_end", {}) + "later: push.d 0\nconv.d.v\npopz.v\n";
}

// A controller object that ends the game in its End Step of the given
// frame; it comes last, so the others' End Steps run before.
inline std::string EndAfter(int32_t frames)
{
    return Code("ctl_step", "push.v $frames$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $frames$ {self}\n"
                            "push.v $frames$ {self}\npush.d " +
                                std::to_string(frames) +
                                "\nconv.d.v\nset.v.v {eq}\nbf done\n" + Call("game_end", {}) +
                                "done: push.d 0\nconv.d.v\npopz.v\n") +
           Code("ctl_create", SetSelf("frames", "0")) + "object o_ctl\nevent 0 0 ctl_create\nevent 3 2 ctl_step\n";
}

// The lines that start with the tag and a space, without the tag.
inline std::vector<std::string> Tagged(const std::string& out, const std::string& tag)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(tag + " ", 0) == 0) lines.push_back(line.substr(tag.size() + 1));
    return lines;
}

}  // namespace program_test
